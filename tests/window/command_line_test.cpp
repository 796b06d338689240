// Reading the command line: what each option gives, and every way it can be
// wrong (one line naming the fault, and nothing to run).
#include "window/command_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/command_line_cases.h"
#include "window/command_line_text.h"

namespace {

using Action = CommandLine::Action;

CommandLine parse(const std::vector<const char*>& args) {
    QStringList arguments{QStringLiteral("/somewhere/quorvel")};
    for (const char* a : args) arguments << QString::fromUtf8(a);
    return parseCommandLine(arguments);
}

uint32_t ipv4(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

using GoodCase = testsupport::GoodCommandLine;
// Both programs' cases, and then the Linux parser's own.
const std::vector<GoodCase> kGood = [] {
    std::vector<GoodCase> cases = testsupport::goodCommandLines();
    const GoodCase more[] = {
        // One dash works too, as it does for Qt's options, which pass untouched.
        {{"-ws-port", "4100", "-platform", "offscreen", "-style", "fusion", "-reverse"},
         4100,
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

TEST(CommandLine, GoodOptionsGiveTheirSettings) {
    for (const GoodCase& c : kGood) {
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        const CommandLine cl = parse(c.args);
        ASSERT_EQ(cl.action, Action::run) << cl.error.toStdString();
        EXPECT_EQ(cl.wsPort, c.wsPort);
        EXPECT_EQ(cl.tuioPort, c.tuioPort);
        EXPECT_EQ(cl.manual, c.manual);
        EXPECT_EQ(cl.logTraffic, c.logTraffic);
        EXPECT_EQ(cl.headless, c.headless);
        EXPECT_EQ(cl.logStdout, c.logStdout);
        if (c.listenAddress == nullptr)
            EXPECT_FALSE(cl.listenAddress.has_value());
        else
            EXPECT_EQ(cl.listenAddress, std::optional<uint32_t>(ipv4(c.listenAddress)));
    }
}

TEST(CommandLine, PlatformAskedForIsSeen) {
    EXPECT_TRUE(parse({"-platform", "xcb"}).platformGiven);
    EXPECT_TRUE(parse({"--platform=offscreen"}).platformGiven);
    EXPECT_FALSE(parse({"--headless"}).platformGiven);
}

using BadCase = testsupport::BadCommandLine;
const std::vector<BadCase>& kBad = testsupport::badCommandLines();

TEST(CommandLine, BadOptionsAndValuesAreNamedInOneLine) {
    for (const BadCase& c : kBad) {
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        const CommandLine cl = parse(c.args);
        EXPECT_EQ(cl.action, Action::fail);
        EXPECT_EQ(cl.error.toStdString(), c.error);
        EXPECT_TRUE(cl.helpText.startsWith(QStringLiteral("Usage: quorvel [options]")));
    }
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElseThatParses) {
    EXPECT_EQ(parse({"--help"}).action, Action::showHelp);
    EXPECT_EQ(parse({"-h", "--ws-port", "0"}).action, Action::showHelp);
    EXPECT_EQ(parse({"--version"}).action, Action::showVersion);
    EXPECT_EQ(parse({"-v"}).versionText.toStdString(), "quorvel 1.0");
    // An unknown option is still an error, help or not.
    EXPECT_EQ(parse({"--help", "--bogus"}).action, Action::fail);

    // The help names every option of the program and none of Qt's.
    const QString help = parse({"--help"}).helpText;
    for (const char* option :
         {"--help", "--version", "--ws-port <N>", "--tuio-port <N>", "--manual", "--log-traffic",
          "--listen-address <A>", "--headless", "--log-stdout"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(option))) << option;
    EXPECT_FALSE(help.contains(QStringLiteral("platform")));
    EXPECT_FALSE(help.contains(QStringLiteral("help-all")));
}

// The Windows program prints the help it keeps as text; it is Qt's layout of
// the same options, to the byte.
TEST(CommandLine, HelpIsTheTextTheWindowsProgramPrints) {
    EXPECT_EQ(parse({"--help"}).helpText.toStdString(), command_line_text::kHelpText);
    EXPECT_EQ(parse({"--version"}).versionText.toStdString(), command_line_text::versionText());
}

}  // namespace
