// What the system's error numbers mean, for the log lines that tell the user
// why something could not be done and what to do about it.
//
// The numbers are those of the socket layer (errno on POSIX, WSAGetLastError
// on Windows); each system words its own reason.
#pragma once

#include <string>

namespace platform {

// The system's own sentence for an error number, followed by the number,
// e.g. "Address already in use (error 98)". Never empty; the sentence has
// no line break and no final full stop.
std::string errorText(int error);

// What a failed bind() means for the user.
enum class BindTrouble {
    portTaken,       // another socket holds the port (another program, or another Quorvel)
    addressNotHere,  // the local address asked for is not one of this machine's
    notPermitted,    // the system keeps the port from this program
    other,
};
BindTrouble bindTrouble(int error);

}  // namespace platform
