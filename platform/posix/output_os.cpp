// The standard streams on POSIX: descriptors 1 and 2, written with write(2).
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/output.h"

namespace platform::output {

Handle standardHandle(Stream stream, bool) {
    return stream == Stream::standardOutput ? STDOUT_FILENO : STDERR_FILENO;
}

bool writeFully(Handle to, const char* data, std::size_t size) {
    if (to < 0) return false;
    while (size > 0) {
        const ssize_t n = ::write(to, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Another program sharing the description made it non-blocking:
            // wait for room as a blocking write would, and leave it as it is.
            pollfd p{to, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        // A pipe with no reader (EPIPE, SIGPIPE being ignored), a closed
        // descriptor, a full disk: nothing more goes out here.
        return false;
    }
    return true;
}

}  // namespace platform::output
