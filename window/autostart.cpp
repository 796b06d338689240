/*
 * Switches the start at login on or off through a caller-supplied setter, and turns the outcome
 * into an exit code and one line of text.
 */
#include "window/autostart.h"

#include "window/command_line_text.h"

namespace autostart {

// Only the ports carry over, as separate flag and value: wsPort 4000 alone gives --minimized,
// --ws-port, 4000.
std::vector<std::string> argumentsFor(const CommandLine& options) {
    std::vector<std::string> arguments{"--minimized"};
    if (options.wsPort)
        arguments.insert(arguments.end(), {"--ws-port", std::to_string(*options.wsPort)});
    if (options.tuioPort)
        arguments.insert(arguments.end(), {"--tuio-port", std::to_string(*options.tuioPort)});
    return arguments;
}

int apply(const CommandLine& options, const Setter& set, std::string& line) {
    // An absent option counts as off, so calling this without one switches the start off.
    const bool on = options.autostart.value_or(false);
    std::string why;
    // The setter gets the arguments even when switching off; why is read only on failure.
    if (!set(on, argumentsFor(options), why)) {
        line = command_line_text::failLine("the start at login could not be switched " +
                                           std::string(on ? "on" : "off") + ": " + why + '.');
        return kNotChangedExit;
    }
    line =
        command_line_text::failLine(on ? "Quorvel now starts at each login of this user, minimised."
                                       : "Quorvel no longer starts at login.");
    return 0;
}

}  // namespace autostart
