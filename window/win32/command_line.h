// The program's command line on Windows: the options of the Linux program
// (window/command_line.h), read the same way and giving the same results
// and the same error lines, from the wide command line Windows hands over.
//
// With no options the program starts exactly as it always has: both port
// boxes at their defaults, automatic mode on, exhaustive logging off, the
// server on every interface, the window shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    enum class Action {
        run,          // start the program with the options below
        showHelp,     // print helpText on stdout, exit 0
        showVersion,  // print versionText on stdout, exit 0
        fail,         // print error, then helpText, on stderr; exit 2
    };
    Action action = Action::run;
    std::string error;  // one line naming what is wrong (Action::fail), UTF-8
    std::string helpText;
    std::string versionText;

    std::optional<int32_t> wsPort;    // text for the WebSocket port box
    std::optional<int32_t> tuioPort;  // text for the TUIO port box
    bool manual = false;              // start with "Automatic mode" off
    bool logTraffic = false;          // start with "Exhaustive logging" on
    // The WebSocket server's local IPv4 address, network byte order.
    std::optional<uint32_t> listenAddress;
    bool headless = false;   // no window shown; the log goes to stdout
    bool logStdout = false;  // the log goes to stdout beside the window
};

// arguments as UTF-8, the program's name first.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
// The whole command line as GetCommandLineW gives it, split the way
// CommandLineToArgvW splits it.
CommandLine parseCommandLine(const wchar_t* commandLine);

// The exit code of a bad command line.
constexpr int kBadCommandLineExit = 2;
