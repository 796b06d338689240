// The claim of one pair of ports on Linux (window/single_copy.h): a socket
// in the abstract namespace of local sockets, named after the user and the
// pair. It belongs to the network namespace, as the ports do, so copies that
// could never hold each other's ports (each in a namespace of its own) never
// meet; the system frees it when the process ends, however it ends; and
// nothing on the network can reach it. A holder answers only its own user.
#pragma once

#include <chrono>
#include <string>

class CopyClaim {
  public:
    // Claims name for this process, or finds the copy that holds it.
    explicit CopyClaim(const std::string& name);
    ~CopyClaim();
    CopyClaim(const CopyClaim&) = delete;
    CopyClaim& operator=(const CopyClaim&) = delete;

    // This process holds the claim.
    bool held() const { return myListening >= 0; }
    // Another copy of this user holds it (and is connected to, for
    // askToShow). Neither held nor this: the claim could not be made (a
    // local socket refused, another user's program on the name), and the
    // program runs as it always has.
    bool heldByAnother() const { return myAsking >= 0; }

    // Asks the holder to bring its window to the front; true once it has
    // answered, false if it did not within wait.
    bool askToShow(std::chrono::milliseconds wait);

    // Held: the socket that becomes readable when a later copy asks.
    int requestSocket() const { return myListening; }
    // Held: answers every request waiting; true if one came from this user.
    bool takeRequests();

  private:
    int myListening = -1;
    int myAsking = -1;
};
