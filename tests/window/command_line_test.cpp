// Reading the command line, one parser for both programs: what each option
// gives, and every way it can be wrong (one line naming the fault, and
// nothing to run).
#include "window/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/command_line_cases.h"
#include "window/command_line_text.h"

namespace {

using Action = CommandLine::Action;

CommandLine parse(const std::vector<const char*>& args) {
    std::vector<std::string> arguments{"/somewhere/quorvel"};
    for (const char* a : args) arguments.emplace_back(a);
    return parseCommandLine(arguments);
}

std::string shown(const std::vector<const char*>& args) {
    std::string s;
    for (const char* a : args) s += std::string(a) + " ";
    return s;
}

// Network byte order: the first number in the lowest byte.
constexpr uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

using GoodCase = testsupport::GoodCommandLine;
// Both programs' cases, and then more.
const std::vector<GoodCase> kGood = [] {
    std::vector<GoodCase> cases = testsupport::goodCommandLines();
    const GoodCase more[] = {
        // One dash works too; a value may begin with one.
        {{"-ws-port", "4100", "-log-traffic", "-listen-address=10.1.2.3"},
         4100,
         std::nullopt,
         false,
         true,
         false,
         false,
         "10.1.2.3"},
        {{"--ws-port", "-0", "--ws-port", "80"},
         80,
         std::nullopt,
         false,
         false,
         false,
         false,
         nullptr},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    return cases;
}();

// A dotted address as the parser gives it, in network byte order.
std::optional<uint32_t> ipv4(const char* text) {
    if (text == nullptr) return std::nullopt;
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return ipv4(a, b, c, d);
}

TEST(CommandLine, GoodOptionsGiveTheirSettings) {
    for (const GoodCase& c : kGood) {
        SCOPED_TRACE(shown(c.args));
        const CommandLine cl = parse(c.args);
        ASSERT_EQ(cl.action, Action::run) << cl.error;
        EXPECT_EQ(cl.wsPort, c.wsPort);
        EXPECT_EQ(cl.tuioPort, c.tuioPort);
        EXPECT_EQ(cl.manual, c.manual);
        EXPECT_EQ(cl.logTraffic, c.logTraffic);
        EXPECT_EQ(cl.headless, c.headless);
        EXPECT_EQ(cl.logStdout, c.logStdout);
        EXPECT_EQ(cl.listenAddress, ipv4(c.listenAddress));
    }
}

TEST(CommandLine, TuioOptionsGiveTheirSettings) {
    const CommandLine none = parse({});
    EXPECT_FALSE(none.objects);
    EXPECT_TRUE(none.tuioFrom.empty());
    EXPECT_FALSE(none.tuioListenAddress.has_value());
    EXPECT_FALSE(none.liftAfterSeconds.has_value());

    const CommandLine cl =
        parse({"--objects", "--tuio-from", "192.168.1.20", "--tuio-from=10.0.0.0/8", "--tuio-from",
               "0.0.0.0/0", "--tuio-listen-address", "127.0.0.1", "--lift-after", "2.5"});
    ASSERT_EQ(cl.action, Action::run) << cl.error;
    EXPECT_TRUE(cl.objects);
    ASSERT_EQ(cl.tuioFrom.size(), 3u);
    EXPECT_EQ(cl.tuioFrom[0].address, *ipv4("192.168.1.20"));
    EXPECT_EQ(cl.tuioFrom[0].prefixLength, 32);
    EXPECT_EQ(cl.tuioFrom[1].prefixLength, 8);
    EXPECT_TRUE(cl.tuioFrom[1].contains(*ipv4("10.200.3.4")));
    EXPECT_FALSE(cl.tuioFrom[1].contains(*ipv4("11.0.0.1")));
    EXPECT_FALSE(cl.tuioFrom[0].contains(*ipv4("192.168.1.21")));
    EXPECT_TRUE(cl.tuioFrom[2].contains(*ipv4("203.0.113.9")));
    EXPECT_EQ(cl.tuioListenAddress, ipv4("127.0.0.1"));
    EXPECT_EQ(cl.liftAfterSeconds, 2.5);
    EXPECT_TRUE(std::isinf(*parse({"--lift-after", "never"}).liftAfterSeconds));
    EXPECT_EQ(parse({"--lift-after=0.1"}).liftAfterSeconds, 0.1);
    EXPECT_EQ(parse({"--lift-after", "86400"}).liftAfterSeconds, 86400.0);
}

using BadCase = testsupport::BadCommandLine;
// Both programs' cases, word for word, and then more.
const std::vector<BadCase> kBad = [] {
    std::vector<BadCase> cases = testsupport::badCommandLines();
    const BadCase more[] = {
        // As Qt's parser answers them on Linux: every unknown option named, a
        // value's fault before them, the option written as given.
        {{"--bogus", "-x", "--manual"}, "quorvel: Unknown options: bogus, x."},
        {{"--bogus", "-headless=1"}, "quorvel: Unexpected value after '-headless'."},
        {{"-tuio-port"}, "quorvel: Missing value after '-tuio-port'."},
        // The next argument is the value, even one that looks like an option.
        {{"--ws-port", "--manual"},
         "quorvel: --ws-port wants a port number from 1 to 65535, not \"--manual\"."},
        // A toolkit's own options mean nothing unless the toolkit names them
        // (the Windows program names none).
        {{"-platform", "offscreen"}, "quorvel: Unknown option 'platform'."},
        // After "--" nothing is an option; a lone "-" is none either.
        {{"--", "--help"}, "quorvel: unexpected argument \"--help\" (options start with --)."},
        {{"-"}, "quorvel: unexpected argument \"-\" (options start with --)."},
        // Of two bad ports the WebSocket one is named, as on Linux.
        {{"--tuio-port", "x", "--ws-port", "y"},
         "quorvel: --ws-port wants a port number from 1 to 65535, not \"y\"."},
        {{"--autostart", "yes"}, "quorvel: --autostart wants on or off, not \"yes\"."},
        {{"--autostart"}, "quorvel: Missing value after '--autostart'."},
        {{"--minimized=1"}, "quorvel: Unexpected value after '--minimized'."},
        // The number of pages, and the raw TUIO endpoint's port.
        {{"--pages", "0"}, "quorvel: --pages wants a number of pages from 1 to 8, not \"0\"."},
        {{"--pages", "9"}, "quorvel: --pages wants a number of pages from 1 to 8, not \"9\"."},
        {{"--pages", "12"}, "quorvel: --pages wants a number of pages from 1 to 8, not \"12\"."},
        {{"--pages", " 2"}, "quorvel: --pages wants a number of pages from 1 to 8, not \" 2\"."},
        {{"--pages"}, "quorvel: Missing value after '--pages'."},
        {{"--tuio-ws-port", "0"},
         "quorvel: --tuio-ws-port wants a port number from 1 to 65535, not \"0\"."},
        {{"--tuio-ws-port", "65536"},
         "quorvel: --tuio-ws-port wants a port number from 1 to 65535, not \"65536\"."},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    return cases;
}();

TEST(CommandLine, PagesAndTheRawTuioPortAreTakenAsGiven) {
    const struct {
        std::vector<const char*> args;
        std::optional<int> pages;
        std::optional<int32_t> tuioWsPort;
    } cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{"--pages", "1"}, 1, std::nullopt},
        {{"--pages=8", "--tuio-ws-port", "3343"}, 8, 3343},
        {{"--tuio-ws-port=1"}, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const CommandLine cl = parse(c.args);
        ASSERT_EQ(cl.action, Action::run) << cl.error;
        EXPECT_EQ(cl.pages, c.pages);
        EXPECT_EQ(cl.tuioWsPort, c.tuioWsPort);
    }
}

TEST(CommandLine, BadOptionsAndValuesAreNamedInOneLine) {
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(shown(c.args));
        const CommandLine cl = parse(c.args);
        EXPECT_EQ(cl.action, Action::fail);
        EXPECT_EQ(cl.error, c.error);
        EXPECT_EQ(cl.helpText, command_line_text::kHelpText);
    }
}

TEST(CommandLine, MinimizedAndTheStartAtLoginAreReadOnlyWhenGiven) {
    const CommandLine none = parse({});
    EXPECT_FALSE(none.minimized);
    EXPECT_FALSE(none.autostart.has_value());
    const CommandLine given = parse({"--minimized", "--autostart", "on"});
    ASSERT_EQ(given.action, Action::run) << given.error;
    EXPECT_TRUE(given.minimized);
    EXPECT_EQ(given.autostart, std::optional<bool>(true));
    EXPECT_EQ(parse({"--autostart=off"}).autostart, std::optional<bool>(false));
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElseThatParses) {
    EXPECT_EQ(parse({"--help"}).action, Action::showHelp);
    EXPECT_EQ(parse({"-h", "--ws-port", "0"}).action, Action::showHelp);
    EXPECT_EQ(parse({"--version", "stray"}).action, Action::showVersion);
    EXPECT_EQ(parse({"-v"}).versionText, "quorvel 1.0");
    EXPECT_EQ(parse({"--help"}).helpText, command_line_text::kHelpText);
    // An unknown option is still an error, help or not.
    EXPECT_EQ(parse({"--help", "--bogus"}).action, Action::fail);
}

// --allow-origin may be given again for each origin; each is kept in the
// form browsers send, once.
TEST(CommandLine, EveryAllowedOriginIsKept) {
    EXPECT_TRUE(parse({}).allowedOrigins.empty()) << "every page, by default";
    const CommandLine cl =
        parse({"--allow-origin", "http://127.0.0.1:8000", "--allow-origin=FILE://",
               "--allow-origin", "null", "--allow-origin", "https://Tables.Example:443",
               "--allow-origin", "http://127.0.0.1:8000"});
    ASSERT_EQ(cl.action, Action::run) << cl.error;
    EXPECT_EQ(cl.allowedOrigins, (std::vector<std::string>{"http://127.0.0.1:8000", "file://",
                                                           "null", "https://tables.example"}));
}

// The help names every option of the program.
TEST(CommandLine, TheHelpNamesEveryOption) {
    const std::string help = parse({"--help"}).helpText;
    for (const char* option :
         {"--help", "--version", "--ws-port <N>", "--tuio-port <N>", "--manual", "--log-traffic",
          "--listen-address <A>", "--allow-origin <ORIGIN>", "--headless", "--log-stdout"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.find("platform"), std::string::npos);
    EXPECT_EQ(help.find("help-all"), std::string::npos);
    EXPECT_EQ(help.rfind("Usage: quorvel [options]", 0), 0u);
}

}  // namespace
