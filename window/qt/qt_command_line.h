// The command line of the Qt program: the program's options
// (window/command_line.h) and Qt's own, which QApplication reads from the
// same arguments.
#pragma once

#include <vector>

#include "window/command_line.h"

// Qt's options that the program takes and leaves to QApplication (-platform,
// -display, -style and the like).
const std::vector<ToolkitOption>& qtOptions();

// argv as main gets it, read as Qt reads it (the local 8-bit encoding).
CommandLine parseQtCommandLine(int argc, char* argv[]);
