// The program's command line: what it asks for and whether to start at all.
//
// With no options the program starts exactly as it always has: both port
// boxes at their defaults, automatic mode on, exhaustive logging off, the
// server on every interface, the window shown. Read before the window's
// toolkit starts, so --help, --version and a bad option need no display.
//
// One parser for both programs, on plain UTF-8 strings. A toolkit's own
// options (Qt's -platform, -display, -style and the like) are accepted when
// the caller names them, and left to the toolkit, which reads them from the
// same arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tuio/AddressRange.h"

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
    // The origins whose pages may connect, as websocket::parseOrigin gives
    // them; empty: every page.
    std::vector<std::string> allowedOrigins;
    // The raw TUIO endpoint's TCP port (--tuio-ws-port); none: no endpoint.
    std::optional<int32_t> tuioWsPort;
    // How many line pages may be served at once (--pages); none: one.
    std::optional<int> pages;
    bool headless = false;   // no window shown; the log goes to stdout
    bool logStdout = false;  // the log goes to stdout beside the window
    // TUIO input. Objects and blobs go to every page as lines (--objects).
    bool objects = false;
    // Only TUIO from these is decoded (--tuio-from); empty: from anyone.
    std::vector<tuio::AddressRange> tuioFrom;
    // The TUIO socket's local IPv4 address, network byte order.
    std::optional<uint32_t> tuioListenAddress;
    // --lift-after in seconds; infinity for never.
    std::optional<double> liftAfterSeconds;
    // The page server's port (--http-port) and a folder of one's own pages
    // to serve at its root (--serve); without them it serves Quorvel's own
    // pages on port 3336, quietly.
    std::optional<int32_t> httpPort;
    std::string serveFolder;
    // The file the message log is also appended to (--log-file); empty:
    // none.
    std::string logFile;
    bool minimized = false;  // the window starts minimised (in the tray)
    // Switch the start at login on or off, then exit (window/autostart.h).
    std::optional<bool> autostart;
    // The toolkit's own options that were given, by name.
    std::vector<std::string> toolkitOptions;

    bool gave(const char* toolkitOption) const;
};

// One of the toolkit's own options: taken and left alone, with its value if
// it has one. The help does not list them.
struct ToolkitOption {
    const char* name;
    bool takesValue;
};

// arguments as UTF-8, the program's name first. Options are written
// "--name", "-name", "--name=value" or "--name value"; after "--" and for a
// lone "-", arguments are no options.
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const std::vector<ToolkitOption>& toolkitOptions = {});

// The exit code of a bad command line.
constexpr int kBadCommandLineExit = 2;
