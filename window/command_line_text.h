// The command line's texts, without any toolkit: the options with their
// help, the help and version texts and the error lines. The Qt parser
// (window/command_line.cpp) and the Win32 one (window/win32/command_line.cpp)
// both read the command line from these, so the two programs take the same
// options and answer in the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace command_line_text {

extern const char* const kProgramName;  // "quorvel", wherever it was started from

struct Option {
    const char* shortName;  // one letter, or nullptr
    const char* name;       // the long name, without dashes
    const char* valueName;  // the value it takes, or nullptr for a switch
    const char* description;
};

// The options in the order the help lists them; the enumerators index it.
enum OptionIndex : std::size_t {
    kHelp,
    kVersion,
    kWsPort,
    kTuioPort,
    kManual,
    kLogTraffic,
    kListenAddress,
    kAllowOrigin,
    kHeadless,
    kLogStdout,
    // TUIO input: objects and blobs to the page, the senders and address
    // it listens to, the lift of a silent sender's touches.
    kObjects,
    kTuioFrom,
    kTuioListenAddress,
    kLiftAfter,
    kHttpPort,
    kServe,
    kMinimized,
    kAutostart,
    kTuioWsPort,
    kPages,
    kLogFile,
    kOptionCount,
};
extern const Option kOptions[kOptionCount];

// What the help says about the program, above the options.
extern const char* const kDescription;
// The whole help, as --help prints it and a bad command line follows with.
extern const char* const kHelpText;
// "quorvel 1.0", as --version prints it (without the line break).
std::string versionText();

// The one line a bad command line gives: the program's name, then error.
std::string failLine(const std::string& error);

// The errors, without the program's name in front.
std::string unknownOptions(const std::vector<std::string>& names);  // names without dashes
std::string missingValue(const std::string& argument);              // as it was written
std::string unexpectedValue(const std::string& argument);           // the part before '='
std::string unexpectedArgument(const std::string& argument);
std::string badPort(const char* optionName, const std::string& value);
std::string badListenAddress(const std::string& value);
std::string badOrigin(const std::string& value);
std::string badPages(const std::string& value);
// Two of the program's TCP ports on one number; a port not given is the
// option's default.
std::string samePort(const char* first, bool firstGiven, const char* second, bool secondGiven,
                     int32_t port);
extern const char* const kManualWithHeadless;
std::string badTuioFrom(const std::string& value);
std::string badTuioListenAddress(const std::string& value);
std::string badLiftAfter(const std::string& value);
std::string badServeFolder(const std::string& value);
std::string badAutostart(const std::string& value);
// value names no file, or what it names is not one (kind: "a folder", ...).
std::string badLogFile(const std::string& value, const char* kind);
// The display platform the toolkit is asked for, from `source` (the
// -platform option or the QT_QPA_PLATFORM variable): not one it has, or one
// that cannot be loaded or started, and why (its own words).
std::string unknownPlatform(const std::string& source, const std::string& name,
                            const std::vector<std::string>& available);
std::string platformNotLoaded(const std::string& name, const std::string& why);
// name may be empty: the toolkit's own choice.
std::string platformNotStarted(const std::string& name, const std::string& why);

}  // namespace command_line_text
