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

    // The last value of an option given twice counts. The last missing or
    // unwanted value, else every unknown option, is the error.
    std::array<bool, text::kOptionCount> given{};
    std::array<std::string, text::kOptionCount> values{};
    std::vector<std::string> origins;   // every --allow-origin, in order
    std::vector<std::string> tuioFrom;  // every --tuio-from, in order
    std::vector<std::string> positional;
    std::vector<std::string> unknown;
    std::string valueError;
    bool onlyPositional = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyPositional || !startsWith(argument, "-") || argument == "-") {
            positional.push_back(argument);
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
            unknown.push_back(name);
            continue;
        }
        if (toolkit != nullptr) result.toolkitOptions.push_back(name);
        if (option != text::kOptionCount) given[option] = true;
        const bool takesValue =
            toolkit != nullptr ? toolkit->takesValue : text::kOptions[option].valueName != nullptr;
        if (takesValue) {
            std::string value;
            if (assign != std::string::npos) {
                value = argument.substr(assign + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                valueError = text::missingValue(argument);
            }
            if (option == text::kAllowOrigin)
                origins.push_back(value);
            else if (option == text::kTuioFrom)
                tuioFrom.push_back(value);
            else if (option != text::kOptionCount)
                values[option] = value;
        } else if (assign != std::string::npos) {
            valueError = text::unexpectedValue(argument.substr(0, assign));
        }
    }
    if (!valueError.empty()) return fail(valueError);
    if (!unknown.empty()) return fail(text::unknownOptions(unknown));
    if (given[text::kHelp]) {
        result.action = CommandLine::Action::showHelp;
        return result;
    }
    if (given[text::kVersion]) {
        result.action = CommandLine::Action::showVersion;
        return result;
    }
    if (!positional.empty()) return fail(text::unexpectedArgument(positional.front()));

    // A port is read the way the port boxes read it.
    for (const auto& [option, into] :
         {std::pair{text::kWsPort, &result.wsPort}, std::pair{text::kTuioPort, &result.tuioPort},
          std::pair{text::kHttpPort, &result.httpPort},
          std::pair{text::kTuioWsPort, &result.tuioWsPort}}) {
        if (!given[option]) continue;
        *into = parsePortNumber(values[option]);
        if (!*into) return fail(text::badPort(text::kOptions[option].name, values[option]));
    }
    // The TCP ports are Quorvel's own three: the line pages', the page
    // server's (its default too, which the launcher starts it on) and the
    // raw TUIO endpoint's. Two on one port would fail at the second's start,
    // blamed on another program.
    {
        struct TcpPort {
            text::OptionIndex option;
            std::optional<int32_t> port;
            bool given;
        };
        const TcpPort tcp[] = {
            {text::kWsPort, result.wsPort.value_or(kDefaultWsPort), result.wsPort.has_value()},
            {text::kHttpPort, result.httpPort.value_or(kDefaultHttpPort),
             result.httpPort.has_value()},
            {text::kTuioWsPort, result.tuioWsPort, result.tuioWsPort.has_value()},
        };
        for (std::size_t a = 0; a < std::size(tcp); ++a)
            for (std::size_t b = a + 1; b < std::size(tcp); ++b)
                if (tcp[a].port && tcp[a].port == tcp[b].port)
                    return fail(text::samePort(text::kOptions[tcp[a].option].name, tcp[a].given,
                                               text::kOptions[tcp[b].option].name, tcp[b].given,
                                               *tcp[a].port));
    }
    if (given[text::kListenAddress]) {
        uint32_t address = 0;
        if (!platform::net::parseIPv4(values[text::kListenAddress].c_str(), &address))
            return fail(text::badListenAddress(values[text::kListenAddress]));
        result.listenAddress = address;
    }
    if (given[text::kPages]) {
        const std::string& value = values[text::kPages];
        if (value.size() != 1 || value[0] < '1' || value[0] > '8')
            return fail(text::badPages(value));
        result.pages = value[0] - '0';
    }
    for (const std::string& value : origins) {
        std::string origin;
        if (!websocket::parseOrigin(value, origin)) return fail(text::badOrigin(value));
        // Given twice, it is listed once.
        if (std::find(result.allowedOrigins.begin(), result.allowedOrigins.end(), origin) ==
            result.allowedOrigins.end())
            result.allowedOrigins.push_back(origin);
    }

    for (const std::string& value : tuioFrom) {
        tuio::AddressRange range;
        if (!parseAddressRange(value, range)) return fail(text::badTuioFrom(value));
        result.tuioFrom.push_back(range);
    }
    if (given[text::kTuioListenAddress]) {
        uint32_t address = 0;
        if (!platform::net::parseIPv4(values[text::kTuioListenAddress].c_str(), &address))
            return fail(text::badTuioListenAddress(values[text::kTuioListenAddress]));
        result.tuioListenAddress = address;
    }
    if (given[text::kLiftAfter]) {
        result.liftAfterSeconds = parseLiftAfter(values[text::kLiftAfter]);
        if (!result.liftAfterSeconds) return fail(text::badLiftAfter(values[text::kLiftAfter]));
    }
    result.objects = given[text::kObjects];

    if (given[text::kServe]) {
        std::error_code ec;
        if (values[text::kServe].empty() ||
            !std::filesystem::is_directory(std::filesystem::u8path(values[text::kServe]), ec))
            return fail(text::badServeFolder(values[text::kServe]));
        result.serveFolder = values[text::kServe];
    }
    if (given[text::kLogFile]) {
        // A FIFO, a socket or a device would hold up or swallow the log, and
        // a folder takes no lines.
        using platform::file_kind::Kind;
        const std::string& value = values[text::kLogFile];
        const Kind kind = value.empty() ? Kind::other : platform::file_kind::kindOf(value);
        if (kind != Kind::missing && kind != Kind::regularFile)
            return fail(text::badLogFile(value, platform::file_kind::kindText(kind)));
        result.logFile = value;
    }
    result.manual = given[text::kManual];
    result.logTraffic = given[text::kLogTraffic];
    result.headless = given[text::kHeadless];
    result.logStdout = given[text::kLogStdout];
    // Without a window no one could press Listen or Connect.
    if (result.headless && result.manual) return fail(text::kManualWithHeadless);
    result.minimized = given[text::kMinimized];
    if (given[text::kAutostart]) {
        const std::string& value = values[text::kAutostart];
        if (value != "on" && value != "off") return fail(text::badAutostart(value));
        result.autostart = value == "on";
    }
    return result;
}
