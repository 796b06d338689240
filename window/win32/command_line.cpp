#include "window/win32/command_line.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>
#include <vector>

#include "window/command_line_text.h"
#include "window/win32/wide_text.h"

CommandLine parseCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t** argv = ::CommandLineToArgvW(commandLine, &count)) {
        for (int i = 0; i < count; ++i) arguments.push_back(win32_text::toUtf8(argv[i]));
        ::LocalFree(argv);
    }
    // An empty line still has a program; only the options count.
    if (arguments.empty()) arguments.emplace_back(command_line_text::kProgramName);
    return parseCommandLine(arguments);
}
