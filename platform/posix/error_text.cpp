#include "platform/error_text.h"

#include <cerrno>
#include <system_error>

namespace platform {

std::string errorText(int error) {
    // system_category's message is strerror's text, without its static
    // buffer.
    return std::system_category().message(error) + " (error " + std::to_string(error) + ")";
}

BindTrouble bindTrouble(int error) {
    switch (error) {
        case EADDRINUSE:
            return BindTrouble::portTaken;
        case EADDRNOTAVAIL:
            return BindTrouble::addressNotHere;
        case EACCES:
        case EPERM:
            // A port below 1024 without the right to it.
            return BindTrouble::notPermitted;
        default:
            return BindTrouble::other;
    }
}

}  // namespace platform
