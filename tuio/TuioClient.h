// TuioClient: receives TUIO 1.1 and 2.0 (OSC over UDP) on a port of all local IPv4
// addresses and reports cursor and object changes to its listener.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tuio/AddressRange.h"
#include "tuio/SenderWatch.h"
#include "tuio/TuioDecoder.h"
#include "tuio/TuioListener.h"

namespace platform {
class Wakeup;
}

namespace tuio {

class TuioClient {
  public:
    // Binds the UDP socket (broadcast reception enabled, not inherited by
    // programs this one starts). A port that cannot be bound, or that is not
    // a port number (1 to 65535), gives a client without a socket: connect()
    // then starts nothing. The reason goes to standard error. Datagrams of
    // any size are read whole.
    // With `localAddress` (IPv4, network byte order) not 0, only on that
    // local address.
    explicit TuioClient(int port = 3333, std::uint32_t localAddress = 0);
    // Stops receiving (if still connected) and closes the socket, so a new
    // client can bind the same port at once.
    ~TuioClient();
    TuioClient(const TuioClient&) = delete;
    TuioClient& operator=(const TuioClient&) = delete;

    // Listeners are added and removed only while the client is not connected.
    void addTuioListener(TuioListener* listener);
    void removeTuioListener(TuioListener* listener);

    // With lock false: starts the receive thread and returns at once.
    // With lock true: receives on the calling thread until disconnect() is
    // called from another thread.
    // Without a socket, or when already connected, it does nothing.
    void connect(bool lock = false);
    // Stops and joins the receive thread: once it returns no listener call
    // runs or will run. A listener call already under way is finished first,
    // so it must not be called from a listener operation, nor while holding
    // a lock that a listener operation takes. Drops all cursor and object
    // state without telling the listener. Does nothing without a socket.
    void disconnect();
    // True from a successful connect() until disconnect(); false as well once
    // receiving has failed by itself (the reason goes to standard error).
    bool isConnected() const;
    // Why the port could not be bound: the system's error number (see
    // platform/error_text.h), 0 when it was bound or was no port number.
    int openError() const;
    // Signalled from the receive thread when its loop ends by itself, once
    // isConnected() is false, so the owner can look at once instead of at
    // its next chance. None by default; set it before connect().
    void signalWhenReceivingFails(platform::Wakeup* wakeup);
    // Tells of the senders TUIO arrives from (tuio/SenderWatch.h): each line
    // goes to `note`, on the receive thread. Nothing by default; set it
    // before connect().
    // The same note receives the decoder's lines for the operator (a silent
    // sender's touches lifted, a frame dropped for its size).
    void watchSenders(SenderWatch::Note note,
                      std::chrono::steady_clock::duration quietAfter = SenderWatch::kQuietAfter);
    // When a silent sender's touches are lifted (tuio/TuioDecoder.h);
    // automatic by default. Set it before connect().
    void setLiftRule(const LiftRule& rule);
    // Keeps which senders send every frame in `history`, which may outlive
    // this client and serve the next one (tuio/SenderHistory.h); by default
    // the client's own. Set it before connect().
    void rememberSendersIn(std::shared_ptr<SenderHistory> history);
    // Only datagrams from these senders are decoded (none given: from every
    // sender); the rest are counted, and named in the watch's note (or the
    // diagnostics) once every 10 s at most. Set it before connect().
    void acceptOnlyFrom(std::vector<AddressRange> ranges);

    // Hands every datagram taken (from a sender acceptOnlyFrom allows, and
    // all of it decoded as TUIO from a sender the decoder kept), as it
    // arrived, to `tap` on the receive thread after it was decoded. None by
    // default; set it before connect().
    void tapDatagrams(std::function<void(const char*, std::size_t)> tap);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tuio
