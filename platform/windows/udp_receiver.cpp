// The UDP receiver on Winsock 2. run() waits on two event objects: one that
// Winsock sets when a datagram arrives (WSAEventSelect), and the stop
// signal, which stop() sets.

#include "platform/udp_receiver.h"

#include <windows.h>
#include <winsock2.h>

#include <atomic>

#include "platform/error_text.h"

namespace platform {

struct UdpReceiver::State {
    void close() {
        if (socket != INVALID_SOCKET) ::closesocket(socket);
        socket = INVALID_SOCKET;
        if (readable != nullptr) ::WSACloseEvent(readable);
        readable = nullptr;
        if (stop != nullptr) ::CloseHandle(stop);
        stop = nullptr;
        if (started) ::WSACleanup();
        started = false;
        buffer.reset();
    }

    // The parts of open(), in order. Each closes everything and gives the
    // error when it fails.
    bool startWinsock(std::string& error);
    bool bindSocket(std::uint16_t port, std::uint32_t localAddress, std::string& error);
    bool watchEvents(std::string& error);

    // What reading the datagrams that wait came to.
    enum class Read { drained, stopped, failed };
    Read readWaiting(UdpReceiver& receiver, const Handler& handler, std::string& error,
                     bool& handled);

    SOCKET socket = INVALID_SOCKET;
    int openError = 0;            // of the last open()
    bool started = false;         // this receiver's WSAStartup, undone by close()
    WSAEVENT readable = nullptr;  // set by Winsock while datagrams wait
    HANDLE stop = nullptr;        // set by stop(), reset by rearm()
    std::atomic<bool> stopped{false};
    std::unique_ptr<char[]> buffer;
};

// WaitForMultipleObjects' wait until `due`: INFINITE for none, rounded up to
// whole milliseconds so that the wait never ends just before it.
DWORD waitUntil(UdpReceiver::Clock::time_point due) {
    if (due == UdpReceiver::Clock::time_point::max()) return INFINITE;
    const auto left = due - UdpReceiver::Clock::now();
    if (left <= UdpReceiver::Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 86400000 ? 86400000 : static_cast<DWORD>(ms);
}

// Asked of the system for the socket's receive buffer: room for bursts of
// large bundles while a listener call holds the thread. It may give less.
constexpr int kReceiveBufferRequest = 4 * 1024 * 1024;

UdpReceiver::UdpReceiver() : state_(std::make_unique<State>()) {}

UdpReceiver::~UdpReceiver() {
    state_->close();
}

bool UdpReceiver::isOpen() const {
    return state_->socket != INVALID_SOCKET;
}

int UdpReceiver::openError() const {
    return state_->openError;
}

std::intptr_t UdpReceiver::socketForTesting() const {
    const SOCKET s = state_->socket;
    return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s);
}

bool UdpReceiver::State::startWinsock(std::string& error) {
    // Counted by Winsock: this start is ours alone, whoever else started it.
    WSADATA data;
    const int startError = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (startError != 0) {
        error = errorText(startError);
        close();
        return false;
    }
    started = true;
    return true;
}

bool UdpReceiver::State::bindSocket(std::uint16_t port, std::uint32_t localAddress,
                                    std::string& error) {
    socket = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        openError = ::WSAGetLastError();
        error = errorText(openError);
        close();
        return false;
    }
    // Trackers may broadcast to the subnet. Both options are requests: a
    // socket that keeps the defaults still receives what is sent to it.
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    const int receiveBuffer = kReceiveBufferRequest;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer);
    // No SO_EXCLUSIVEADDRUSE and no SO_REUSEADDR, as for the WebSocket port
    // (platform/windows/net_os.cpp, claimAddress): a second socket that
    // binds the port plainly is refused with WSAEADDRINUSE.

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = localAddress == 0 ? htonl(INADDR_ANY) : localAddress;
    address.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        openError = ::WSAGetLastError();
        error = errorText(openError);
        close();
        return false;
    }
    return true;
}

bool UdpReceiver::State::watchEvents(std::string& error) {
    // Manual-reset, both: readable is reset by WSAEnumNetworkEvents, stop by
    // rearm(). WSAEventSelect also makes the socket non-blocking.
    readable = ::WSACreateEvent();
    stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // WSA_INVALID_EVENT is a null handle, like CreateEventW's failure.
    if (readable == WSA_INVALID_EVENT || stop == nullptr) {
        error = errorText(static_cast<int>(::GetLastError()));
        close();
        return false;
    }
    if (::WSAEventSelect(socket, readable, FD_READ) != 0) {
        error = errorText(::WSAGetLastError());
        close();
        return false;
    }
    return true;
}

bool UdpReceiver::open(std::uint16_t port, std::string& error, std::uint32_t localAddress) {
    State& d = *state_;
    d.close();
    d.openError = 0;
    if (!d.startWinsock(error) || !d.bindSocket(port, localAddress, error) || !d.watchEvents(error))
        return false;
    // A stop given before open() is kept.
    if (d.stopped.load()) ::SetEvent(d.stop);
    d.buffer = std::make_unique<char[]>(kBufferSize);
    return true;
}

// Reads until nothing waits, one datagram per call, so that no datagram
// depends on when Winsock sets the event again. The batch is handed over
// when nothing waits, and after every kMaxBatch datagrams.
UdpReceiver::State::Read UdpReceiver::State::readWaiting(UdpReceiver& receiver,
                                                         const Handler& handler, std::string& error,
                                                         bool& handled) {
    std::size_t inBatch = 0;
    const auto endBatch = [&] {
        if (inBatch > 0 && receiver.batchEnd_) receiver.batchEnd_();
        inBatch = 0;
    };
    for (;;) {
        sockaddr_in from{};
        int fromLen = sizeof from;
        const int size = ::recvfrom(socket, buffer.get(), static_cast<int>(kBufferSize), 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (size == SOCKET_ERROR) {
            const int e = ::WSAGetLastError();
            if (e == WSAEWOULDBLOCK) break;
            error = errorText(e);
            endBatch();
            return Read::failed;
        }
        // stop() has been called meanwhile: start nothing new.
        if (stopped.load()) {
            endBatch();
            return Read::stopped;
        }
        // An empty datagram carries no OSC packet.
        if (size == 0) continue;
        receiver.sender_ = UdpSender{from.sin_addr.s_addr, ntohs(from.sin_port)};
        handler(buffer.get(), static_cast<std::size_t>(size));
        handled = true;
        if (++inBatch == kMaxBatch) endBatch();
    }
    endBatch();
    return Read::drained;
}

bool UdpReceiver::run(const Handler& handler, std::string& error) {
    State& d = *state_;
    if (d.readable == nullptr) {
        // Not open: nothing to wait for but the stop, which may be here.
        if (d.stopped.load()) return true;
        error = errorText(WSAENOTSOCK);
        return false;
    }
    HANDLE waitOn[2] = {d.stop, d.readable};
    Clock::time_point due = Clock::time_point::max();
    while (!d.stopped.load()) {
        // The stop first: when both are set, WaitForMultipleObjects names
        // the lower index.
        const DWORD woken = ::WaitForMultipleObjects(2, waitOn, FALSE, waitUntil(due));
        if (woken == WAIT_FAILED) {
            error = errorText(static_cast<int>(::GetLastError()));
            return false;
        }
        // The flag, not the event, says whether to stop: an event left from
        // before rearm() only costs one more turn of the loop.
        if (d.stopped.load()) break;
        bool handled = false;
        if (woken == WAIT_OBJECT_0) {
            // A stop event without the flag is left from a stop that rearm()
            // cleared. Taking it back loses no new stop: stop() sets the
            // flag before the event, and the loop looks at the flag next.
            ::ResetEvent(d.stop);
        } else if (woken == WAIT_OBJECT_0 + 1) {
            WSANETWORKEVENTS events;
            if (::WSAEnumNetworkEvents(d.socket, d.readable, &events) != 0) {
                error = errorText(::WSAGetLastError());
                return false;
            }
            const State::Read read = d.readWaiting(*this, handler, error, handled);
            if (read != State::Read::drained) return read == State::Read::stopped;
        }
        if (timer_) {
            const Clock::time_point now = Clock::now();
            if (handled || now >= due) due = timer_(now);
        }
    }
    return true;
}

void UdpReceiver::stop() {
    State& d = *state_;
    d.stopped.store(true);
    if (d.stop != nullptr) ::SetEvent(d.stop);
}

void UdpReceiver::rearm() {
    State& d = *state_;
    if (d.stop != nullptr) ::ResetEvent(d.stop);
    d.stopped.store(false);
}

}  // namespace platform
