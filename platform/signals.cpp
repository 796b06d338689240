#include "signals.h"

#include <csignal>

namespace platform {

void ignoreBrokenPipe() {
    // Every write checks its result where it matters; a diagnostic that
    // cannot be written is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
