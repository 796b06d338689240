#include "platform/signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

void ignoreBrokenPipe() {
    // Every write checks its result where it matters; a diagnostic that
    // cannot be written is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// The signal handler may only do async-signal-safe things: it writes one
// byte into a socket pair whose other end the event loop watches.
int gSignalPipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onTerminationSignal(int) {
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationRequests::TerminationRequests() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        gSignalPipe[0] = gSignalPipe[1] = -1;
        return;
    }
    // Neither end may block: not the handler on a full pipe (one pending byte
    // is enough), not the loop that empties it.
    ::fcntl(gSignalPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

TerminationRequests::~TerminationRequests() {
    if (gSignalPipe[0] < 0) return;
    for (int sig : kSignals) ::signal(sig, SIG_DFL);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

int TerminationRequests::fd() const {
    return gSignalPipe[1];
}

void TerminationRequests::clear() {
    if (gSignalPipe[1] < 0) return;
    char buf[16];
    while (::read(gSignalPipe[1], buf, sizeof buf) > 0) {
    }
}

}  // namespace platform
