// quorvel-tuio-send --record: TUIO datagrams from a tracker into a capture
// file, each with its arrival time, optionally passed on at once to a
// running receiver.
#pragma once

#include <cstdint>
#include <string>

namespace tuiosend {

struct RecordOptions {
    std::string path;
    std::uint16_t port = 3333;
    bool forward = false;
    std::uint32_t forwardAddress = 0;  // host byte order
    std::uint16_t forwardPort = 0;
    std::string forwardText;  // as given, for messages
};

// Records until SIGINT, SIGTERM or SIGHUP, then renames the finished
// capture into place. Returns the exit status: 0 done, 1 a failure of the
// system (port taken, file not writable), 2 options that cannot work.
int record(const RecordOptions& options);

}  // namespace tuiosend
