// The command line as Windows hands it over: one wide string, split the way
// CommandLineToArgvW splits it and read as UTF-16, then parsed as
// window/command_line.h parses every program's options.
#pragma once

#include "window/command_line.h"

CommandLine parseCommandLine(const wchar_t* commandLine);
