#include "window/qt/qt_command_line.h"

#include <QString>
#include <string>

const std::vector<ToolkitOption>& qtOptions() {
    // Those with a value take it, so the value is not taken for a stray
    // argument.
    static const std::vector<ToolkitOption> options = {
        {"platform", true},        {"platformpluginpath", true},
        {"platformtheme", true},   {"plugin", true},
        {"qwindowgeometry", true}, {"qwindowicon", true},
        {"qwindowtitle", true},    {"display", true},
        {"style", true},           {"stylesheet", true},
        {"session", true},         {"geometry", true},
        {"reverse", false},        {"widgetcount", false},
        {"nograb", false},         {"dograb", false},
    };
    return options;
}

CommandLine parseQtCommandLine(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
    return parseCommandLine(arguments, qtOptions());
}
