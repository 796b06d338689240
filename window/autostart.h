// Starting Quorvel at login (--autostart on|off): for this user only, with
// the window minimised (in the tray) and automatic mode on as always, on the
// ports given beside the option. What both systems share is here; where the
// entry lives is each system's own: on Windows the value "Quorvel" of
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run (the
// installer's option writes the same value, its uninstaller removes it), on
// Linux ~/.config/autostart/quorvel.desktop, which overrides the
// package's switched-off entry of the same name for this user.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "window/command_line.h"

namespace autostart {

// What the program is started with at login, after its own path.
std::vector<std::string> argumentsFor(const CommandLine& options);

// Switches the entry on (for the running program's own file, with
// arguments) or off. False with the reason (one phrase) when it cannot.
bool set(bool on, const std::vector<std::string>& arguments, std::string& why);

// Carries out options.autostart with set (the system's own, above): the
// line for standard output when done (exit 0), for standard error when not
// (exit kNotChangedExit).
constexpr int kNotChangedExit = 1;
using Setter =
    std::function<bool(bool on, const std::vector<std::string>& arguments, std::string& why)>;
int apply(const CommandLine& options, const Setter& set, std::string& line);

}  // namespace autostart
