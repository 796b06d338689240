/*
 * A signal handler sets one process-wide atomic flag, and the rest polls it: stopRequested()
 * reports it, and sleepUntil() checks it between short naps. The flag is never cleared, so once a
 * stop has been asked for, each later sleepUntil() returns at once. ProgressLine stands apart from
 * this and writes to standard error in a form chosen at construction.
 */
#include "tools/run_control.h"

#ifdef _WIN32
#include <io.h>

#include <csignal>
#else
#include <unistd.h>
#endif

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

#ifdef _WIN32
void catchStopSignals(bool) {
    // The C runtime turns the console's Ctrl-C into SIGINT.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}
#else
void catchStopSignals(bool hangUp) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    if (hangUp) sigaction(SIGHUP, &sa, nullptr);
}

#endif

bool stopRequested() {
    return gStop;
}

#ifndef _WIN32
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
#endif

void sleepUntil(Clock::time_point t) {
    while (!gStop) {
        auto now = Clock::now();
        if (now >= t) return;
        // Naps of at most 50 ms bound how late a stop is noticed: with 120 ms left, they are about
        // 50, 50 and 20.
        std::this_thread::sleep_for(
            std::min<Clock::duration>(t - now, std::chrono::milliseconds(50)));
    }
}

#ifdef _WIN32
ProgressLine::ProgressLine() : terminal_(_isatty(_fileno(stderr)) != 0) {}
#else
ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}
#endif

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
