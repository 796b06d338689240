// Datagrams to one host and port, and whether anything receives them.
//
// On this machine a datagram to a port that no program holds is answered
// by the system with "port unreachable", which a connected UDP socket
// reports as ECONNREFUSED at its next send: so on loopback (or another
// address of this machine) the sender can tell "nothing listens" from
// "received". For another machine it cannot know (a firewall drops such
// answers, a router may never send them), so nothing is concluded there.
// Winsock reports the same refusal at the next receive (WSAECONNRESET), so
// on Windows the socket is looked at before each send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/owned_socket.h"

namespace tuiosend {

// Starts the system's socket library where it has one to start (Windows);
// false with the reason.
bool startSockets(std::string& error);

class UdpOut {
  public:
    UdpOut() = default;
    UdpOut(const UdpOut&) = delete;
    UdpOut& operator=(const UdpOut&) = delete;

    // Opens a socket connected to address:port (host byte order). False
    // with the reason.
    bool open(std::uint32_t address, std::uint16_t port, std::string& error);

    // Sends one datagram. A refusal of an earlier one, reported on this
    // send, is counted and this one sent again, so each datagram goes out
    // once. False for any other failure (errno kept in lastError()).
    bool send(const char* data, std::size_t size);

    // Ends the run: looks once more for a refusal of the last datagrams.
    void finish();

    // The destination is this machine, where a refusal means nothing listens.
    bool local() const { return local_; }
    // Refusals seen (only counted for a local destination).
    long refused() const { return refused_; }
    // Some datagram is known to have been received: no refusal followed it.
    bool delivered() const { return delivered_; }
    int lastError() const { return lastError_; }
    // The address the system sends from (host byte order), 0 if unknown.
    std::uint32_t localAddress() const;

  private:
    void sawRefusal();

    platform::net::OwnedSocket socket_;
    bool local_ = false;
    long refused_ = 0;
    long unconfirmed_ = 0;  // sent since the last refusal, not yet known received
    std::int64_t lastSendNs_ = 0;
    bool delivered_ = false;
    int lastError_ = 0;
};

// The one line that says nothing listens at `to`, with what to do about it.
std::string nothingListensText(const std::string& to);

}  // namespace tuiosend
