#include "tuio/TuioClient.h"

#include <ip/IpEndpointName.h>
#include <ip/PacketListener.h>
#include <ip/UdpSocket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "tuio/TuioDecoder.h"

namespace tuio {

namespace {

// oscpack's messages end with a newline of their own.
std::string trimmed(const char* text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

struct TuioClient::Impl : PacketListener {
    // Runs on the receive thread, called by the multiplexer for each datagram.
    void ProcessPacket(const char* data, int size, const IpEndpointName&) override {
        // disconnect() has begun: start nothing new.
        if (stopping.load()) return;
        if (size <= 0) return;
        // Anything escaping here would end the multiplexer's loop and with it
        // all receiving; bad input never throws, but a listener might.
        try {
            decoder.processPacket(data, static_cast<std::size_t>(size));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "TuioClient: listener failed: %s\n", trimmed(e.what()).c_str());
        } catch (...) {
            std::fprintf(stderr, "TuioClient: listener failed\n");
        }
    }

    void receiveLoop() {
        try {
            multiplexer->Run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "TuioClient: receiving stopped: %s\n", trimmed(e.what()).c_str());
        }
        // Run() only returns normally when we break it; otherwise the loop
        // died, and the client must no longer claim to be connected.
        if (!stopping.load()) connected = false;
        // Notified under the lock: with connect(true) nobody joins this
        // thread, and disconnect() may return and the client be deleted as
        // soon as the lock is free, so nothing here may touch it after that.
        std::lock_guard<std::mutex> guard(loopMutex);
        loopRunning = false;
        loopEnded.notify_all();
    }

    TuioDecoder decoder{stderr};
    // Declared before the multiplexer, which refers to it, so it is closed last.
    std::unique_ptr<UdpSocket> socket;
    std::unique_ptr<SocketReceiveMultiplexer> multiplexer;
    std::thread thread;
    std::atomic<bool> connected{false};
    std::atomic<bool> stopping{false};
    std::mutex loopMutex;
    std::condition_variable loopEnded;
    bool loopRunning = false;  // guarded by loopMutex
};

TuioClient::TuioClient(int port) : impl_(std::make_unique<Impl>()) {
    // IpEndpointName would silently cut a larger value down to 16 bits, and 0
    // would bind a random port no tracker sends to.
    if (port < 1 || port > 65535) {
        std::fprintf(stderr, "TuioClient: cannot listen on UDP port %d: not a port number\n", port);
        return;
    }
    try {
        auto socket = std::make_unique<UdpSocket>();
        // oscpack leaves SO_BROADCAST off; trackers may broadcast to the subnet.
        socket->SetEnableBroadcast(true);
        socket->Bind(IpEndpointName(IpEndpointName::ANY_ADDRESS, port));
        auto multiplexer = std::make_unique<SocketReceiveMultiplexer>();
        multiplexer->AttachSocketListener(socket.get(), impl_.get());
        impl_->socket = std::move(socket);
        impl_->multiplexer = std::move(multiplexer);
    } catch (const std::exception& e) {
        // The half-made socket has been closed on the way out.
        std::fprintf(stderr, "TuioClient: cannot listen on UDP port %d: %s\n", port,
                     trimmed(e.what()).c_str());
    }
}

TuioClient::~TuioClient() {
    disconnect();
}

void TuioClient::addTuioListener(TuioListener* listener) {
    impl_->decoder.addListener(listener);
}

void TuioClient::removeTuioListener(TuioListener* listener) {
    impl_->decoder.removeListener(listener);
}

void TuioClient::connect(bool lock) {
    Impl& d = *impl_;
    if (!d.socket || d.connected) return;
    // A receive thread whose loop failed by itself is still to be joined.
    if (d.thread.joinable()) d.thread.join();

    d.stopping = false;
    {
        std::lock_guard<std::mutex> guard(d.loopMutex);
        d.loopRunning = true;
    }
    d.connected = true;
    if (lock) {
        d.receiveLoop();
        return;
    }
    try {
        d.thread = std::thread([&d] { d.receiveLoop(); });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "TuioClient: cannot start the receive thread: %s\n", e.what());
        d.connected = false;
        std::lock_guard<std::mutex> guard(d.loopMutex);
        d.loopRunning = false;
    }
}

void TuioClient::disconnect() {
    Impl& d = *impl_;
    if (!d.socket) return;
    d.connected = false;
    d.stopping = true;
    {
        std::unique_lock<std::mutex> lock(d.loopMutex);
        // oscpack's Run() clears its break flag on entry, so a break that
        // lands just before the loop starts is forgotten: keep asking until
        // the loop says it has ended.
        while (d.loopRunning) {
            d.multiplexer->AsynchronousBreak();
            d.loopEnded.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    if (d.thread.joinable()) d.thread.join();
    d.decoder.reset();
}

bool TuioClient::isConnected() const {
    return impl_->connected;
}

}  // namespace tuio
