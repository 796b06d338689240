// The Qt program's command line: Qt's own options pass through to
// QApplication untouched, and the help is Qt's own layout of the options.
#include <gtest/gtest.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <string>
#include <vector>

#include "window/command_line_text.h"
#include "window/qt/qt_command_line.h"

namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<const char*> args) {
    std::vector<char*> argv{const_cast<char*>("/somewhere/quorvel")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    return parseQtCommandLine(int(argv.size()), argv.data());
}

TEST(QtCommandLine, QtsOwnOptionsPassUntouched) {
    // One dash works too, as it does for Qt's options.
    const CommandLine cl =
        parse({"-ws-port", "4100", "-platform", "offscreen", "-style", "fusion", "-reverse"});
    ASSERT_EQ(cl.action, Action::run) << cl.error;
    EXPECT_EQ(cl.wsPort, 4100);
    EXPECT_EQ(cl.tuioPort, std::nullopt);
    EXPECT_FALSE(cl.manual || cl.logTraffic || cl.headless || cl.logStdout);
    EXPECT_FALSE(cl.listenAddress.has_value());
    // Qt's options are still no excuse for a bad one of ours.
    EXPECT_EQ(parse({"-platform", "offscreen", "--bogus"}).error,
              "quorvel: Unknown option 'bogus'.");
    EXPECT_EQ(parse({"-platform"}).error, "quorvel: Missing value after '-platform'.");
}

TEST(QtCommandLine, PlatformAskedForIsSeen) {
    EXPECT_TRUE(parse({"-platform", "xcb"}).gave("platform"));
    EXPECT_TRUE(parse({"--platform=offscreen"}).gave("platform"));
    EXPECT_FALSE(parse({"--headless"}).gave("platform"));
}

// The help both programs print is Qt's layout of the same options and
// description, to the byte.
TEST(QtCommandLine, HelpIsQtsLayoutOfTheOptions) {
    namespace text = command_line_text;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(text::kDescription));
    for (const text::Option& o : text::kOptions) {
        QStringList names;
        if (o.shortName != nullptr) names << QString::fromLatin1(o.shortName);
        names << QString::fromLatin1(o.name);
        parser.addOption(QCommandLineOption(
            names, QString::fromUtf8(o.description),
            o.valueName != nullptr ? QString::fromLatin1(o.valueName) : QString()));
    }
    // Without an application object the parser names the program
    // "<executable_name>".
    const QString help = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                   QString::fromLatin1(text::kProgramName));
    EXPECT_EQ(help.toStdString(), text::kHelpText);
    EXPECT_EQ(parse({"--help"}).helpText, text::kHelpText);
    EXPECT_EQ(parse({"--version"}).versionText, text::versionText());
}

}  // namespace
