// quorvel-tuio-send --replay: the UDP datagrams of a capture for one port,
// sent again with their original spacing.
#pragma once

#include <cstdint>
#include <string>

namespace tuiosend {

struct ReplayOptions {
    std::string path;
    std::uint16_t port = 3333;  // which datagrams of the capture are played
    double speed = 1;           // 2: twice as fast
    bool loop = false;
    std::uint32_t toAddress = 0;  // host byte order
    std::uint16_t toPort = 3333;
    std::string toText;  // as given, for messages
};

// Reads the capture through once to check it and learn its length, then
// plays it (again and again with loop) until it ends or a stop signal
// comes. Returns the exit status: 0 done, 1 a failure of the system (the
// file cannot be read, a datagram cannot be sent), 2 a capture that is not
// one, has nothing for the port, or is cut off (its whole packets before
// the cut are played).
int replay(const ReplayOptions& options);

}  // namespace tuiosend
