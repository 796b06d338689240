#include "window/qt_options.h"

const std::vector<ToolkitOption>& qtToolkitOptions() {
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
