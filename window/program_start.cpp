/*
 * Handles the command lines that end the program early and returns their exit code; an empty
 * result tells the caller to go on. The action is decided first, so help, version or a bad command
 * line takes precedence over autostart, which is considered only for the run action.
 */
#include "window/program_start.h"

#include <cstdio>

namespace program_start {

Output stdioStreams() {
    Output to;
    to.standardOutput = [](const std::string& text) { std::fputs(text.c_str(), stdout); };
    to.standardError = [](const std::string& text) { std::fputs(text.c_str(), stderr); };
    // failure stays empty here, so a failed autostart change is reported through standardError.
    return to;
}

std::optional<int> answerBeforeRunning(const CommandLine& options, const Output& to,
                                       const autostart::Setter& setAutostart) {
    switch (options.action) {
        case CommandLine::Action::showHelp:
            to.standardOutput(options.helpText);
            return 0;
        case CommandLine::Action::showVersion:
            to.standardOutput(options.versionText + "\n");
            return 0;
        case CommandLine::Action::fail:
            to.standardError(options.error + "\n\n" + options.helpText);
            return kBadCommandLineExit;
        case CommandLine::Action::run:
            // Not yet a decision to run: the autostart option below can still end the program.
            break;
    }
    // The start at login is switched, and nothing else is done.
    if (options.autostart) {
        std::string line;
        const int code = autostart::apply(options, setAutostart, line);
        if (code == 0)
            to.standardOutput(line + "\n");
        else if (to.failure)
            to.failure(line);
        else
            to.standardError(line + "\n");
        return code;
    }
    return std::nullopt;
}

}  // namespace program_start
