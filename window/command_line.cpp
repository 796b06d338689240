#include "window/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <vector>

#include "platform/net.h"
#include "window/command_line_text.h"
#include "window/port_text.h"
#include "window/window_texts.h"

namespace {

namespace shared = command_line_text;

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

// Qt's own options that take a value: declared (hidden) so that they are not
// taken for unknown ones and their value not for a stray argument. Qt reads
// them itself from the arguments the application object gets.
const char* const kQtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "display",
    "style",           "stylesheet",         "session",       "geometry",
};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb"};

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    // Qt's options are written with one dash (-platform); so may ours be.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(shared::kDescription));

    // Ours, from the table the Windows program reads too.
    std::vector<QCommandLineOption> options;
    for (const shared::Option& o : shared::kOptions) {
        QStringList names;
        if (o.shortName != nullptr) names << QString::fromLatin1(o.shortName);
        names << QString::fromLatin1(o.name);
        options.emplace_back(names, QString::fromUtf8(o.description),
                             o.valueName != nullptr ? QString::fromLatin1(o.valueName) : QString());
    }
    for (const QCommandLineOption& option : options) parser.addOption(option);
    const QCommandLineOption& help = options[shared::kHelp];
    const QCommandLineOption& version = options[shared::kVersion];
    const QCommandLineOption& wsPort = options[shared::kWsPort];
    const QCommandLineOption& tuioPort = options[shared::kTuioPort];
    const QCommandLineOption& manual = options[shared::kManual];
    const QCommandLineOption& logTraffic = options[shared::kLogTraffic];
    const QCommandLineOption& listenAddress = options[shared::kListenAddress];
    const QCommandLineOption& headless = options[shared::kHeadless];
    const QCommandLineOption& logStdout = options[shared::kLogStdout];
    for (const char* name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // Without an application object the parser names the program
    // "<executable_name>"; it is quorvel wherever it was started from.
    result.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                QString::fromLatin1(shared::kProgramName));
    result.versionText = QString::fromStdString(shared::versionText());

    auto fail = [&result](const QString& error) {
        result.action = CommandLine::Action::fail;
        result.error = QString::fromStdString(shared::failLine(error.toStdString()));
        return result;
    };

    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::showHelp;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::showVersion;
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QString::fromStdString(
            shared::unexpectedArgument(parser.positionalArguments().constFirst().toStdString())));

    // A port is read the way the port boxes read it.
    auto port = [&](const QCommandLineOption& option,
                    std::optional<int32_t>& into) -> std::optional<QString> {
        if (!parser.isSet(option)) return std::nullopt;
        const QString text = parser.value(option);
        into = parsePortNumber(text.toStdString());
        if (into) return std::nullopt;
        return QString::fromStdString(
            shared::badPort(option.names().constLast().toLatin1().constData(), text.toStdString()));
    };
    if (auto error = port(wsPort, result.wsPort)) return fail(*error);
    if (auto error = port(tuioPort, result.tuioPort)) return fail(*error);

    if (parser.isSet(listenAddress)) {
        const QString text = parser.value(listenAddress);
        uint32_t address = 0;
        if (!platform::net::parseIPv4(text.toStdString().c_str(), &address))
            return fail(QString::fromStdString(shared::badListenAddress(text.toStdString())));
        result.listenAddress = address;
    }

    result.manual = parser.isSet(manual);
    result.logTraffic = parser.isSet(logTraffic);
    result.headless = parser.isSet(headless);
    result.logStdout = parser.isSet(logStdout);
    result.platformGiven = parser.isSet(QStringLiteral("platform"));
    // Without a window no one could press Listen or Connect.
    if (result.headless && result.manual)
        return fail(QString::fromUtf8(shared::kManualWithHeadless));
    return result;
}
