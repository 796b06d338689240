/*
 * Settles which pair of ports a start claims, then derives the name and both "already runs" lines
 * from that pair alone, so equal pairs give equal text.
 */
#include "window/single_copy.h"

#include "window/command_line_text.h"

namespace single_copy {

namespace {
// The port boxes' texts at start (window/control_tables.cpp).
constexpr int32_t kDefaultWsPort = 3334;
constexpr int32_t kDefaultTuioPort = 3333;

std::string pair(Ports ports) {
    return "the ports " + std::to_string(ports.ws) + " (WebSocket) and " +
           std::to_string(ports.tuio) + " (TUIO)";
}
}  // namespace

Ports portsOf(const CommandLine& options) {
    // Each port falls back by itself: with only wsPort set, to 4000, the pair is 4000 and 3333.
    return {options.wsPort.value_or(kDefaultWsPort), options.tuioPort.value_or(kDefaultTuioPort)};
}

std::string nameOf(Ports ports) {
    // The dash between the numbers keeps pairs apart: without it 1 and 23 would read the same as
    // 12 and 3.
    return "quorvel-" + std::to_string(ports.ws) + '-' + std::to_string(ports.tuio);
}

std::string alreadyRunning(Ports ports) {
    return command_line_text::failLine("Quorvel already runs on " + pair(ports) +
                                       ": its window is brought to the front.");
}

std::string notAnswered(Ports ports) {
    return command_line_text::failLine(
        "Quorvel already runs on " + pair(ports) +
        " but its window did not answer; end that copy, or start this one on other ports "
        "(--ws-port, --tuio-port).");
}

const char* const kBroughtToFront =
    "Quorvel was started again on these ports: this window is brought to the front.";

}  // namespace single_copy
