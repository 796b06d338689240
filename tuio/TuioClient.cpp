#include "tuio/TuioClient.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/udp_receiver.h"
#include "platform/wakeup.h"
#include "tuio/Diagnostics.h"
#include "tuio/TuioDecoder.h"

namespace tuio {

struct TuioClient::Impl {
    // Runs on the receive thread for each datagram.
    void processPacket(const char* data, std::size_t size) {
        // Anything escaping here would end the receive loop and with it all
        // receiving; bad input never throws, but a listener might.
        try {
            if (!inBatch) {
                inBatch = true;
                decoder.beginBatch();
            }
            // The decoder tells the sender watch (if any) first: the
            // operator learns who sends before the packet's own lines.
            const platform::UdpSender& from = receiver.sender();
            const auto now = SenderWatch::Clock::now();
            if (!acceptedFrom(from)) {
                refused(from, now);
                return;
            }
            // The pages that read TUIO themselves get a datagram, as it
            // arrived, only when the decoder took all of it as TUIO: not one
            // that is malformed, holds what is not TUIO, or comes from a
            // sender the decoder had no place for.
            const bool taken = decoder.processPacket(data, size, from, now);
            if (taken && tap) tap(data, size);
        } catch (const std::exception& e) {
            diagnostic("TuioClient: listener failed: %s", e.what());
        } catch (...) {
            diagnostic("TuioClient: listener failed");
        }
    }

    // Runs on the receive thread after each batch of datagrams.
    void endBatch() {
        if (!inBatch) return;
        inBatch = false;
        try {
            decoder.endBatch();
        } catch (const std::exception& e) {
            diagnostic("TuioClient: listener failed: %s", e.what());
        } catch (...) {
            diagnostic("TuioClient: listener failed");
        }
    }

    bool acceptedFrom(const platform::UdpSender& from) const {
        if (acceptOnly.empty()) return true;
        for (const AddressRange& range : acceptOnly)
            if (range.contains(from.address)) return true;
        return false;
    }

    // Datagrams from senders not listed are counted; one line at most every
    // kRefusedLineEvery names the latest with the count.
    void refused(const platform::UdpSender& from, SenderWatch::Clock::time_point now) {
        ++refusedCount;
        if (refusedLineDue != SenderWatch::Clock::time_point{} && now < refusedLineDue) return;
        refusedLineDue = now + kRefusedLineEvery;
        char line[256];
        std::snprintf(line, sizeof line,
                      "TUIO from %s ignored: it is not in the --tuio-from list (%zu datagrams so "
                      "ignored since the last such line).",
                      SenderWatch::senderName(from, std::string()).c_str(), refusedCount);
        refusedCount = 0;
        if (note)
            note(line);
        else
            diagnostic("TuioClient: %s", line);
    }
    static constexpr SenderWatch::Clock::duration kRefusedLineEvery = std::chrono::seconds(10);

    void receiveLoop() {
        std::string error;
        const bool stopped = receiver.run(
            [this](const char* data, std::size_t size) { processPacket(data, size); }, error);
        // The loop only ends by itself when receiving failed, and the client
        // must then no longer claim to be connected.
        if (!stopped) {
            diagnostic("TuioClient: receiving stopped: %s", error.c_str());
            connected = false;
            if (receivingFailed != nullptr) receivingFailed->signal();
        }
        // Notified under the lock: with connect(true) nobody joins this
        // thread, and disconnect() may return and the client be deleted as
        // soon as the lock is free, so nothing here may touch it after that.
        std::lock_guard<std::mutex> guard(loopMutex);
        loopRunning = false;
        loopEnded.notify_all();
    }

    TuioDecoder decoder{diagnostics()};
    platform::UdpReceiver receiver;
    std::thread thread;
    std::atomic<bool> connected{false};
    std::mutex loopMutex;
    std::condition_variable loopEnded;
    bool loopRunning = false;  // guarded by loopMutex
    platform::Wakeup* receivingFailed = nullptr;
    std::unique_ptr<SenderWatch> senders;  // none unless watchSenders() was called
    SenderWatch::Note note;                // the same, for the client's own lines
    std::vector<AddressRange> acceptOnly;  // empty: every sender
    std::size_t refusedCount = 0;
    SenderWatch::Clock::time_point refusedLineDue{};
    bool inBatch = false;  // receive thread only: batchBegins told, batchEnds not yet
    std::function<void(const char*, std::size_t)> tap;  // none unless tapDatagrams() was called
};

TuioClient::TuioClient(int port, std::uint32_t localAddress) : impl_(std::make_unique<Impl>()) {
    // 0 would bind a random port no tracker sends to, and a larger value
    // would be cut down to 16 bits, to some other port.
    if (port < 1 || port > 65535) {
        diagnostic("TuioClient: cannot listen on UDP port %d: not a port number", port);
        return;
    }
    std::string error;
    if (!impl_->receiver.open(static_cast<std::uint16_t>(port), error, localAddress)) {
        diagnostic("TuioClient: cannot listen on UDP port %d: %s", port, error.c_str());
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
    if (!d.receiver.isOpen() || d.connected) return;
    // A receive thread whose loop failed by itself is still to be joined.
    if (d.thread.joinable()) d.thread.join();

    d.receiver.rearm();
    d.inBatch = false;
    d.receiver.setBatchEnd([&d] { d.endBatch(); });
    // The receive loop wakes for the moment a silent sender's touches are
    // lifted or a sender goes quiet, and only while one can.
    d.receiver.setTimer([&d](platform::UdpReceiver::Clock::time_point now) {
        auto next = d.decoder.liftSilent(now);
        if (d.senders != nullptr) next = std::min(next, d.senders->check(now));
        return next;
    });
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
        diagnostic("TuioClient: cannot start the receive thread: %s", e.what());
        d.connected = false;
        std::lock_guard<std::mutex> guard(d.loopMutex);
        d.loopRunning = false;
    }
}

void TuioClient::disconnect() {
    Impl& d = *impl_;
    if (!d.receiver.isOpen()) return;
    d.connected = false;
    // The stop is kept until the next connect(), so it holds even when the
    // loop has not begun to wait yet.
    d.receiver.stop();
    {
        std::unique_lock<std::mutex> lock(d.loopMutex);
        d.loopEnded.wait(lock, [&d] { return !d.loopRunning; });
    }
    if (d.thread.joinable()) d.thread.join();
    d.decoder.reset();
    if (d.senders != nullptr) d.senders->reset();
    // What the limit held back is said now rather than at some later line.
    diagnostics().flush();
}

bool TuioClient::isConnected() const {
    return impl_->connected;
}

int TuioClient::openError() const {
    return impl_->receiver.openError();
}

void TuioClient::signalWhenReceivingFails(platform::Wakeup* wakeup) {
    impl_->receivingFailed = wakeup;
}

void TuioClient::watchSenders(SenderWatch::Note note,
                              std::chrono::steady_clock::duration quietAfter) {
    Impl& d = *impl_;
    d.decoder.setNote(note);
    d.note = note;
    d.senders = std::make_unique<SenderWatch>(std::move(note), quietAfter);
    d.decoder.setArrivals(d.senders.get());
}

void TuioClient::acceptOnlyFrom(std::vector<AddressRange> ranges) {
    impl_->acceptOnly = std::move(ranges);
}

void TuioClient::setLiftRule(const LiftRule& rule) {
    impl_->decoder.setLiftRule(rule);
}

void TuioClient::rememberSendersIn(std::shared_ptr<SenderHistory> history) {
    impl_->decoder.setHistory(std::move(history));
}

}  // namespace tuio

void tuio::TuioClient::tapDatagrams(std::function<void(const char*, std::size_t)> tap) {
    impl_->tap = std::move(tap);
}
