#include "platform/signals.h"

namespace platform {

void ignoreBrokenPipe() {
    // Windows has no SIGPIPE: a write to a closed pipe fails with
    // ERROR_NO_DATA, and a send to a reset socket with WSAECONNRESET.
}

}  // namespace platform
