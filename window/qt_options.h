// Qt's own command-line options, named without Qt: the program that decides
// whether to start the Qt window at all (window/console/main.cpp) reads the
// command line as the window does, and takes them as the window would.
#pragma once

#include <vector>

#include "window/command_line.h"

// Qt's options that the program takes and leaves to QApplication (-platform,
// -display, -style and the like).
const std::vector<ToolkitOption>& qtToolkitOptions();
