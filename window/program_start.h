// What every entry of the program does with its command line before any
// window or console is made: help, the version and a bad command line are
// answered, and --autostart is carried out, each ending the program. Written
// once for the three entries (the console, the Qt window, the Win32 window);
// each says where its text goes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "window/autostart.h"
#include "window/command_line.h"

namespace program_start {

struct Output {
    // Writes text as it is (it ends in its own newline).
    using Write = std::function<void(const std::string& text)>;
    Write standardOutput;
    Write standardError;
    // A failure the user must see: one line without its newline. Empty: on
    // standard error.
    std::function<void(const std::string& line)> failure;
};

// Standard output and error through the C library's streams.
Output stdioStreams();

// The exit code when the command line ends the program here; nothing when
// it is to run.
std::optional<int> answerBeforeRunning(const CommandLine& options, const Output& to,
                                       const autostart::Setter& setAutostart);

}  // namespace program_start
