/*
 * Runs the window's start and turns an exception that leaves it into one reported line and a fixed
 * exit code.
 */
#include "window/start_failure.h"

#include <exception>

#include "window/command_line_text.h"

namespace start_failure {

std::string line(const std::string& reason, bool windowRan) {
    std::string why = reason.empty() ? std::string("an unknown failure") : reason;
    // Line breaks become spaces before the end is trimmed, so "disk full." with a newline after it
    // is cut to "disk full" and gets one period below.
    for (char& c : why)
        if (c == '\n' || c == '\r') c = ' ';
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    return command_line_text::failLine(
        std::string(windowRan ? "Quorvel stopped: " : "Quorvel could not start: ") + why + '.');
}

int guarded(const std::function<int(bool& windowRan)>& start,
            const std::function<void(const std::string& line)>& report) {
    // Outside the try, so the handlers still see what start set before it threw.
    bool windowRan = false;
    try {
        return start(windowRan);
    } catch (const std::exception& e) {
        report(line(e.what(), windowRan));
    } catch (...) {
        report(line(std::string(), windowRan));
    }
    return kStartFailedExit;
}

}  // namespace start_failure
