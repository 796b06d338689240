// The UDP receiver on Winsock 2. run() waits on two event objects: one that
// Winsock sets when a datagram arrives (WSAEventSelect), and the stop
// signal, which stop() sets.

#include "platform/udp_receiver.h"

#include <windows.h>

#include <cstdio>

namespace platform {

struct UdpReceiver::Signals {
    bool started = false;         // this receiver's WSAStartup, undone by close()
    WSAEVENT readable = nullptr;  // set by Winsock while datagrams wait
    HANDLE stop = nullptr;        // set by stop(), reset by rearm()
};

namespace {

// The system's sentence for a Winsock or Win32 error number, with the number.
std::string describe(int error) {
    char text[512];
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    // The system's texts end in a line break.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    char line[600];
    if (n == 0)
        std::snprintf(line, sizeof line, "Winsock error %d", error);
    else
        std::snprintf(line, sizeof line, "%.*s (error %d)", static_cast<int>(n), text, error);
    return line;
}

}  // namespace

UdpReceiver::UdpReceiver() = default;

UdpReceiver::~UdpReceiver() {
    close();
}

bool UdpReceiver::open(std::uint16_t port, std::string& error) {
    close();
    signals_ = std::make_unique<Signals>();
    // Counted by Winsock: this start is ours alone, whoever else started it.
    WSADATA data;
    const int startError = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (startError != 0) {
        error = describe(startError);
        close();
        return false;
    }
    signals_->started = true;

    socket_ = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                           WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket_ == INVALID_SOCKET) {
        socket_ = net::kNoSocket;
        error = describe(::WSAGetLastError());
        close();
        return false;
    }
    // Trackers may broadcast to the subnet. Both options are requests: a
    // socket that keeps the defaults still receives what is sent to it.
    const BOOL on = TRUE;
    ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    const int receiveBuffer = kReceiveBufferRequest;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer);
    // Without it, another program could bind the port with SO_REUSEADDR and
    // take datagrams meant for us; with it, Windows refuses such a bind as
    // Linux does.
    if (::setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0) {
        error = describe(::WSAGetLastError());
        close();
        return false;
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = describe(::WSAGetLastError());
        close();
        return false;
    }

    // Manual-reset, both: readable is reset by WSAEnumNetworkEvents, stop by
    // rearm(). WSAEventSelect also makes the socket non-blocking.
    signals_->readable = ::WSACreateEvent();
    signals_->stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // WSA_INVALID_EVENT is a null handle, like CreateEventW's failure.
    if (signals_->readable == WSA_INVALID_EVENT || signals_->stop == nullptr) {
        error = describe(static_cast<int>(::GetLastError()));
        close();
        return false;
    }
    if (::WSAEventSelect(socket_, signals_->readable, FD_READ) != 0) {
        error = describe(::WSAGetLastError());
        close();
        return false;
    }
    // A stop given before open() is kept.
    if (stopped_.load()) ::SetEvent(signals_->stop);
    buffer_ = std::make_unique<char[]>(kBufferSize);
    return true;
}

bool UdpReceiver::run(const Handler& handler, std::string& error) {
    if (!signals_ || signals_->readable == nullptr) {
        // Not open: nothing to wait for but the stop, which may be here.
        if (stopped_.load()) return true;
        error = describe(WSAENOTSOCK);
        return false;
    }
    HANDLE waitOn[2] = {signals_->stop, signals_->readable};
    while (!stopped_.load()) {
        // The stop first: when both are set, WaitForMultipleObjects names
        // the lower index.
        const DWORD woken = ::WaitForMultipleObjects(2, waitOn, FALSE, INFINITE);
        if (woken == WAIT_FAILED) {
            error = describe(static_cast<int>(::GetLastError()));
            return false;
        }
        // The flag, not the event, says whether to stop: an event left from
        // before rearm() only costs one more turn of the loop.
        if (stopped_.load()) break;
        if (woken == WAIT_OBJECT_0) {
            // A stop event without the flag is left from a stop that rearm()
            // cleared. Taking it back loses no new stop: stop() sets the
            // flag before the event, and the loop looks at the flag next.
            ::ResetEvent(signals_->stop);
            continue;
        }
        WSANETWORKEVENTS events;
        if (::WSAEnumNetworkEvents(socket_, signals_->readable, &events) != 0) {
            error = describe(::WSAGetLastError());
            return false;
        }
        // Read until nothing waits, one datagram per call, so that no
        // datagram depends on when Winsock sets the event again.
        for (;;) {
            const int size = ::recv(socket_, buffer_.get(), static_cast<int>(kBufferSize), 0);
            if (size == SOCKET_ERROR) {
                const int e = ::WSAGetLastError();
                if (e == WSAEWOULDBLOCK) break;
                error = describe(e);
                return false;
            }
            // stop() has been called meanwhile: start nothing new.
            if (stopped_.load()) return true;
            // An empty datagram carries no OSC packet.
            if (size == 0) continue;
            handler(buffer_.get(), static_cast<std::size_t>(size));
        }
    }
    return true;
}

void UdpReceiver::stop() {
    stopped_.store(true);
    if (signals_ && signals_->stop != nullptr) ::SetEvent(signals_->stop);
}

void UdpReceiver::rearm() {
    if (signals_ && signals_->stop != nullptr) ::ResetEvent(signals_->stop);
    stopped_.store(false);
}

void UdpReceiver::close() {
    if (socket_ != net::kNoSocket) ::closesocket(socket_);
    socket_ = net::kNoSocket;
    if (signals_) {
        if (signals_->readable != nullptr) ::WSACloseEvent(signals_->readable);
        if (signals_->stop != nullptr) ::CloseHandle(signals_->stop);
        if (signals_->started) ::WSACleanup();
        signals_.reset();
    }
    buffer_.reset();
}

}  // namespace platform
