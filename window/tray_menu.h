// The tray icon's menu, the same in both views: a right-click on the icon
// opens it, a click on the icon does what Show does. The double-click and
// the balloons stay as they always were beside it.
#pragma once

#include <cstddef>

namespace tray_menu {

enum class Command { show, launchChrome, exit };

struct Item {
    const char* text;
    Command command;
};

// Top to bottom. "Launch Chrome" is enabled exactly when the window's own
// launch button is, and does what that button does; "Exit" closes the
// window, which ends the program as closing it always does.
constexpr Item kItems[] = {
    {"Show", Command::show},
    {"Launch Chrome", Command::launchChrome},
    {"Exit", Command::exit},
};
constexpr std::size_t kItemCount = sizeof kItems / sizeof kItems[0];

// Below the items above, only while the message log also goes to a file
// (--log-file): opens the folder that holds it (FormLogic::openLogFolder).
// The message log's own context menu offers it too.
constexpr const char* kOpenLogFolder = "Open log folder";

}  // namespace tray_menu
