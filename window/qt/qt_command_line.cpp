/*
 * Re-encodes argv from the local 8-bit encoding to UTF-8 and hands it, program name included, to
 * the parser with Qt's options.
 */
#include "window/qt/qt_command_line.h"

#include <QString>
#include <string>

#include "window/qt_options.h"

const std::vector<ToolkitOption>& qtOptions() {
    return qtToolkitOptions();
}

CommandLine parseQtCommandLine(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
    return parseCommandLine(arguments, qtOptions());
}
