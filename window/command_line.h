// The program's command line: what it asks for and whether to start at all.
//
// With no options the program starts exactly as it always has: both port
// boxes at their defaults, automatic mode on, exhaustive logging off, the
// server on every interface, the window shown. Read before the application
// object exists, so --help, --version and a bad option need no display.
//
// Qt's own options (-platform, -display, -style and the like) are accepted
// and left to Qt, which reads them from the same arguments.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct CommandLine {
    enum class Action {
        run,          // start the program with the options below
        showHelp,     // print helpText on stdout, exit 0
        showVersion,  // print versionText on stdout, exit 0
        fail,         // print error, then helpText, on stderr; exit 2
    };
    Action action = Action::run;
    QString error;  // one line naming what is wrong (Action::fail)
    QString helpText;
    QString versionText;

    std::optional<int32_t> wsPort;    // text for the WebSocket port box
    std::optional<int32_t> tuioPort;  // text for the TUIO port box
    bool manual = false;              // start with "Automatic mode" off
    bool logTraffic = false;          // start with "Exhaustive logging" on
    // The WebSocket server's local IPv4 address, network byte order.
    std::optional<uint32_t> listenAddress;
    bool headless = false;   // no window shown; the log goes to stdout
    bool logStdout = false;  // the log goes to stdout beside the window
    // A Qt platform was asked for (-platform or QT_QPA_PLATFORM is not
    // looked at here; see main).
    bool platformGiven = false;
};

// arguments as the program got them, the program's name first.
CommandLine parseCommandLine(const QStringList& arguments);

// The exit code of a bad command line.
constexpr int kBadCommandLineExit = 2;
