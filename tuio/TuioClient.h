// TuioClient: receives TUIO 1.1 (OSC over UDP) on a port of all local IPv4
// addresses and reports cursor and object changes to its listener.
#pragma once

#include <memory>

#include "tuio/TuioListener.h"

namespace tuio {

class TuioClient {
public:
    // Binds the UDP socket. A port that cannot be bound gives a client
    // without a socket: connect() then starts nothing.
    explicit TuioClient(int port = 3333);
    // Stops receiving (if still connected) and closes the socket, so a new
    // client can bind the same port at once.
    ~TuioClient();
    TuioClient(const TuioClient&) = delete;
    TuioClient& operator=(const TuioClient&) = delete;

    void addTuioListener(TuioListener* listener);
    void removeTuioListener(TuioListener* listener);

    // With lock false: starts the receive thread and returns at once.
    // With lock true: receives on the calling thread until disconnect().
    void connect(bool lock = false);
    // Stops and joins the receive thread: once it returns no listener call
    // runs or will run. Drops all cursor and object state without telling
    // the listener.
    void disconnect();
    bool isConnected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tuio
