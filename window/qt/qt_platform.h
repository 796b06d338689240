// Qt's display platform, checked before the application object exists.
//
// Qt ends the process with SIGABRT when it cannot find, load or start the
// platform plugin it is asked for (-platform nosuch, QT_QPA_PLATFORM=nosuch,
// a display that cannot be reached). A bad option of ours exits 2 with one
// line; the platform is an option too, so it is checked first the way Qt
// will look for it, and a start that fails anyway ends the same way.
#pragma once

#include <string>
#include <vector>

// The platform Qt will start, as it reads its arguments (the last -platform
// or --platform with a value) and then QT_QPA_PLATFORM; empty for Qt's own
// default. source says where it came from: "-platform" or "QT_QPA_PLATFORM".
struct QtPlatformChoice {
    std::string name;
    std::string source;
};
QtPlatformChoice qtPlatformChoice(int argc, char* argv[]);

// The platform plugins Qt can find (their keys, sorted): in its plugin
// folders and the folder -platformpluginpath or QT_QPA_PLATFORM_PLUGIN_PATH
// name.
std::vector<std::string> availableQtPlatforms(int argc, char* argv[]);

// The one error line (with the program's name) for a choice Qt could not
// start with, or empty when one of its names (Qt takes a list "a;b" and
// options after ':') is a plugin that loads.
std::string checkQtPlatform(const QtPlatformChoice& choice, int argc, char* argv[]);

// Until startedQtApplication(), a fatal message from Qt (it could not start
// the platform after all) ends the program with the one line of
// platformNotStarted and the usage, code 2, instead of SIGABRT; choice names
// the platform asked for. Every message of Qt goes to standard error through
// its queued writer (platform/output.h), so none can hold up the program.
void routeQtMessages(const QtPlatformChoice& choice, const std::string& helpText);
void startedQtApplication();
