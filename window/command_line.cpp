#include "window/command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>

#include "http/page_site.h"
#include "platform/file_kind.h"
#include "platform/net.h"
#include "websocket/origin.h"
#include "window/command_line_text.h"
#include "window/port_text.h"
#include "window/window_texts.h"

namespace text = command_line_text;

namespace {

// The ports without --ws-port and --http-port.
constexpr int32_t kDefaultWsPort = 3334;
constexpr int32_t kDefaultHttpPort = http::kDefaultPort;

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr std::size_t textLength(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}
// The credits end with the same number that --version and the package give.
static_assert(sameText(window_texts::kCredits + textLength(window_texts::kCredits) -
                           textLength(window_texts::kVersionNumber),
                       window_texts::kVersionNumber));

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// An option's index by any of its names, or kOptionCount.
std::size_t optionNamed(const std::string& name) {
    for (std::size_t i = 0; i < text::kOptionCount; ++i) {
        const text::Option& o = text::kOptions[i];
        if (name == o.name || (o.shortName != nullptr && name == o.shortName)) return i;
    }
    return text::kOptionCount;
}

const ToolkitOption* toolkitOptionNamed(const std::string& name,
                                        const std::vector<ToolkitOption>& options) {
    for (const ToolkitOption& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

// "192.168.1.20" or "192.168.1.0/24": an address the way --listen-address
// reads one, and a prefix length of 0 to 32 in plain digits.
bool parseAddressRange(const std::string& text, tuio::AddressRange& range) {
    const std::size_t slash = text.find('/');
    const std::string address = text.substr(0, slash);
    if (!platform::net::parseIPv4(address.c_str(), &range.address)) return false;
    range.prefixLength = 32;
    if (slash == std::string::npos) return true;
    const std::string prefix = text.substr(slash + 1);
    if (prefix.empty() || prefix.size() > 2) return false;
    int n = 0;
    for (char c : prefix) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > 32) return false;
    range.prefixLength = n;
    return true;
}

// "never", or seconds in plain decimal digits with an optional fraction,
// from 0.1 to a day: infinity for never.
std::optional<double> parseLiftAfter(const std::string& text) {
    if (text == "never") return std::numeric_limits<double>::infinity();
    if (text.empty() || text.size() > 12) return std::nullopt;
    double whole = 0, scale = 0;
    for (char c : text) {
        if (c == '.' && scale == 0) {
            scale = 1;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (scale == 0) {
            whole = whole * 10 + (c - '0');
        } else {
            scale /= 10;
            whole += (c - '0') * scale;
        }
    }
    if (text.back() == '.' || text.front() == '.') return std::nullopt;
    if (whole < 0.1 || whole > 86400) return std::nullopt;
    return whole;
}

}  // namespace

bool CommandLine::gave(const char* toolkitOption) const {
    for (const std::string& name : toolkitOptions)
        if (name == toolkitOption) return true;
    return false;
}

namespace {

// The options as the loop over the arguments found them. The last value of
// an option given twice counts, except for the options that keep every one.
struct GivenOptions {
    std::array<bool, text::kOptionCount> given{};
    std::array<std::vector<std::string>, text::kOptionCount> values{};
    std::vector<std::string> positional;
    std::vector<std::string> unknown;
    // The last missing or unwanted value.
    std::string valueError;
};

// Sorts the arguments into options, their values, the toolkit's own options
// (named in result) and everything else.
GivenOptions readArguments(const std::vector<std::string>& arguments,
                           const std::vector<ToolkitOption>& toolkitOptions, CommandLine& result) {
    GivenOptions found;
    bool onlyPositional = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyPositional || !startsWith(argument, "-") || argument == "-") {
            found.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        const std::size_t nameFrom = startsWith(argument, "--") ? 2 : 1;
        const std::size_t assign = argument.find('=');
        const std::string name = argument.substr(
            nameFrom, assign == std::string::npos ? std::string::npos : assign - nameFrom);
        const std::size_t option = optionNamed(name);
        const ToolkitOption* toolkit =
            option == text::kOptionCount ? toolkitOptionNamed(name, toolkitOptions) : nullptr;
        if (option == text::kOptionCount && toolkit == nullptr) {
            found.unknown.push_back(name);
            continue;
        }
        if (toolkit != nullptr) result.toolkitOptions.push_back(name);
        if (option != text::kOptionCount) found.given[option] = true;
        const bool takesValue =
            toolkit != nullptr ? toolkit->takesValue : text::kOptions[option].valueName != nullptr;
        if (takesValue) {
            std::string value;
            if (assign != std::string::npos) {
                value = argument.substr(assign + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                found.valueError = text::missingValue(argument);
            }
            if (option != text::kOptionCount) found.values[option].push_back(value);
        } else if (assign != std::string::npos) {
            found.valueError = text::unexpectedValue(argument.substr(0, assign));
        }
    }
    return found;
}

// What an option sets from its value (a switch: from none), or the error
// line it gives; empty: accepted.
using Apply = std::string (*)(const std::string& value, CommandLine& result);

// A port is read the way the port boxes read it.
template <std::optional<int32_t> CommandLine::*into, text::OptionIndex option>
std::string setPort(const std::string& value, CommandLine& result) {
    result.*into = parsePortNumber(value);
    return result.*into ? std::string() : text::badPort(text::kOptions[option].name, value);
}

template <bool CommandLine::*into>
std::string setSwitch(const std::string&, CommandLine& result) {
    result.*into = true;
    return {};
}

// The TCP ports are Quorvel's own three: the line pages', the page server's
// (its default too, which the launcher starts it on) and the raw TUIO
// endpoint's. Two on one port would fail at the second's start, blamed on
// another program.
std::string checkTcpPorts(const std::string&, CommandLine& result) {
    struct TcpPort {
        text::OptionIndex option;
        std::optional<int32_t> port;
        bool given;
    };
    const TcpPort tcp[] = {
        {text::kWsPort, result.wsPort.value_or(kDefaultWsPort), result.wsPort.has_value()},
        {text::kHttpPort, result.httpPort.value_or(kDefaultHttpPort), result.httpPort.has_value()},
        {text::kTuioWsPort, result.tuioWsPort, result.tuioWsPort.has_value()},
    };
    for (std::size_t a = 0; a < std::size(tcp); ++a)
        for (std::size_t b = a + 1; b < std::size(tcp); ++b)
            if (tcp[a].port && tcp[a].port == tcp[b].port)
                return text::samePort(text::kOptions[tcp[a].option].name, tcp[a].given,
                                      text::kOptions[tcp[b].option].name, tcp[b].given,
                                      *tcp[a].port);
    return {};
}

std::string setListenAddress(const std::string& value, CommandLine& result) {
    uint32_t address = 0;
    if (!platform::net::parseIPv4(value.c_str(), &address)) return text::badListenAddress(value);
    result.listenAddress = address;
    return {};
}

std::string setPages(const std::string& value, CommandLine& result) {
    if (value.size() != 1 || value[0] < '1' || value[0] > '8') return text::badPages(value);
    result.pages = value[0] - '0';
    return {};
}

std::string addOrigin(const std::string& value, CommandLine& result) {
    std::string origin;
    if (!websocket::parseOrigin(value, origin)) return text::badOrigin(value);
    // Given twice, it is listed once.
    if (std::find(result.allowedOrigins.begin(), result.allowedOrigins.end(), origin) ==
        result.allowedOrigins.end())
        result.allowedOrigins.push_back(origin);
    return {};
}

std::string addTuioFrom(const std::string& value, CommandLine& result) {
    tuio::AddressRange range;
    if (!parseAddressRange(value, range)) return text::badTuioFrom(value);
    result.tuioFrom.push_back(range);
    return {};
}

std::string setTuioListenAddress(const std::string& value, CommandLine& result) {
    uint32_t address = 0;
    if (!platform::net::parseIPv4(value.c_str(), &address))
        return text::badTuioListenAddress(value);
    result.tuioListenAddress = address;
    return {};
}

std::string setLiftAfter(const std::string& value, CommandLine& result) {
    result.liftAfterSeconds = parseLiftAfter(value);
    return result.liftAfterSeconds ? std::string() : text::badLiftAfter(value);
}

std::string setServeFolder(const std::string& value, CommandLine& result) {
    std::error_code ec;
    if (value.empty() || !std::filesystem::is_directory(std::filesystem::u8path(value), ec))
        return text::badServeFolder(value);
    result.serveFolder = value;
    return {};
}

std::string setLogFile(const std::string& value, CommandLine& result) {
    // A FIFO, a socket or a device would hold up or swallow the log, and a
    // folder takes no lines.
    using platform::file_kind::Kind;
    const Kind kind = value.empty() ? Kind::other : platform::file_kind::kindOf(value);
    if (kind != Kind::missing && kind != Kind::regularFile)
        return text::badLogFile(value, platform::file_kind::kindText(kind));
    result.logFile = value;
    return {};
}

// Without a window no one could press Listen or Connect.
std::string checkManualWithHeadless(const std::string&, CommandLine& result) {
    return result.headless && result.manual ? std::string(text::kManualWithHeadless)
                                            : std::string();
}

std::string setAutostart(const std::string& value, CommandLine& result) {
    if (value != "on" && value != "off") return text::badAutostart(value);
    result.autostart = value == "on";
    return {};
}

// How an option is taken: each given one in the order below, so the first
// bad one in this order is the error. Whether it takes a value is the help's
// (text::kOptions). Rows of kOptionCount check what the rows before set,
// whatever was given.
struct OptionRule {
    std::size_t option;  // a text::OptionIndex, or kOptionCount
    bool everyValue;     // each value counts, in order, not only the last
    Apply apply;
};
constexpr std::size_t kAcrossOptions = text::kOptionCount;
constexpr OptionRule kOptionRules[] = {
    {text::kWsPort, false, setPort<&CommandLine::wsPort, text::kWsPort>},
    {text::kTuioPort, false, setPort<&CommandLine::tuioPort, text::kTuioPort>},
    {text::kHttpPort, false, setPort<&CommandLine::httpPort, text::kHttpPort>},
    {text::kTuioWsPort, false, setPort<&CommandLine::tuioWsPort, text::kTuioWsPort>},
    {kAcrossOptions, false, checkTcpPorts},
    {text::kListenAddress, false, setListenAddress},
    {text::kPages, false, setPages},
    {text::kAllowOrigin, true, addOrigin},
    {text::kTuioFrom, true, addTuioFrom},
    {text::kTuioListenAddress, false, setTuioListenAddress},
    {text::kLiftAfter, false, setLiftAfter},
    {text::kObjects, false, setSwitch<&CommandLine::objects>},
    {text::kServe, false, setServeFolder},
    {text::kLogFile, false, setLogFile},
    {text::kManual, false, setSwitch<&CommandLine::manual>},
    {text::kLogTraffic, false, setSwitch<&CommandLine::logTraffic>},
    {text::kHeadless, false, setSwitch<&CommandLine::headless>},
    {text::kLogStdout, false, setSwitch<&CommandLine::logStdout>},
    {kAcrossOptions, false, checkManualWithHeadless},
    {text::kMinimized, false, setSwitch<&CommandLine::minimized>},
    {text::kAutostart, false, setAutostart},
};

// Applies the rules to what was given; the first error, or empty.
std::string applyOptionRules(const GivenOptions& found, CommandLine& result) {
    for (const OptionRule& rule : kOptionRules) {
        if (rule.option == kAcrossOptions) {
            if (std::string error = rule.apply({}, result); !error.empty()) return error;
            continue;
        }
        if (!found.given[rule.option]) continue;
        const std::vector<std::string>& values = found.values[rule.option];
        if (values.empty()) {  // a switch
            if (std::string error = rule.apply({}, result); !error.empty()) return error;
            continue;
        }
        for (std::size_t i = rule.everyValue ? 0 : values.size() - 1; i < values.size(); ++i)
            if (std::string error = rule.apply(values[i], result); !error.empty()) return error;
    }
    return {};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const std::vector<ToolkitOption>& toolkitOptions) {
    CommandLine result;
    result.helpText = text::kHelpText;
    result.versionText = text::versionText();
    auto fail = [&result](const std::string& error) {
        result.action = CommandLine::Action::fail;
        result.error = text::failLine(error);
        return result;
    };

    // The last missing or unwanted value, else every unknown option, is the
    // error.
    const GivenOptions found = readArguments(arguments, toolkitOptions, result);
    if (!found.valueError.empty()) return fail(found.valueError);
    if (!found.unknown.empty()) return fail(text::unknownOptions(found.unknown));
    if (found.given[text::kHelp]) {
        result.action = CommandLine::Action::showHelp;
        return result;
    }
    if (found.given[text::kVersion]) {
        result.action = CommandLine::Action::showVersion;
        return result;
    }
    if (!found.positional.empty()) return fail(text::unexpectedArgument(found.positional.front()));
    if (std::string error = applyOptionRules(found, result); !error.empty()) return fail(error);
    return result;
}
