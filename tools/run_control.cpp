#include "tools/run_control.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace tuiosend {

namespace {

std::atomic<bool> gStop{false};

void onSignal(int) {
    gStop = true;
}

}  // namespace

void catchStopSignals(bool hangUp) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    if (hangUp) sigaction(SIGHUP, &sa, nullptr);
}

bool stopRequested() {
    return gStop;
}

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void sleepUntil(Clock::time_point t) {
    while (!gStop) {
        auto now = Clock::now();
        if (now >= t) return;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(t - now, std::chrono::milliseconds(50)));
    }
}

ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::show(const std::string& text) {
    if (terminal_) {
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        open_ = true;
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void ProgressLine::done() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
}

}  // namespace tuiosend
