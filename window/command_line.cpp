#include "window/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "platform/net.h"
#include "window/port_text.h"
#include "window/window_texts.h"

namespace {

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

const char* const kProgramName = "quorvel";

// Qt's own options that take a value: declared (hidden) so that they are not
// taken for unknown ones and their value not for a stray argument. Qt reads
// them itself from the arguments the application object gets.
const char* const kQtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "display",
    "style",           "stylesheet",         "session",       "geometry",
};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb"};

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    // Qt's options are written with one dash (-platform); so may ours be.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Receives TUIO 1.1 touch events over UDP and sends every finger event as\n"
                       "one WebSocket text line to the browser page connected to it. With no\n"
                       "options it starts its window in automatic mode on the ports 3334\n"
                       "(WebSocket) and 3333 (TUIO)."));

    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption wsPort(
        QStringLiteral("ws-port"),
        QStringLiteral("WebSocket port for the browser page (1 to 65535; default 3334)."),
        QStringLiteral("N"));
    const QCommandLineOption tuioPort(
        QStringLiteral("tuio-port"),
        QStringLiteral("UDP port for TUIO (1 to 65535; default 3333)."), QStringLiteral("N"));
    const QCommandLineOption manual(
        QStringLiteral("manual"),
        QStringLiteral("Starts with Automatic mode off: the buttons open the ports."));
    const QCommandLineOption logTraffic(
        QStringLiteral("log-traffic"),
        QStringLiteral("Starts with Exhaustive logging on: one log line per touch event."));
    const QCommandLineOption listenAddress(
        QStringLiteral("listen-address"),
        QStringLiteral("Serves the WebSocket on this IPv4 address only, e.g. 127.0.0.1 to "
                       "keep it to this machine (default: every interface)."),
        QStringLiteral("A"));
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Runs without a window (no display needed); the message log goes to "
                       "standard output."));
    const QCommandLineOption logStdout(
        QStringLiteral("log-stdout"),
        QStringLiteral("Also writes the message log to standard output, one line each. "
                       "Always so without a display."));
    for (const QCommandLineOption* option : {&help, &version, &wsPort, &tuioPort, &manual,
                                             &logTraffic, &listenAddress, &headless, &logStdout})
        parser.addOption(*option);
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
                                                QString::fromLatin1(kProgramName));
    result.versionText = QString::fromLatin1(kProgramName) + QLatin1Char(' ') +
                         QString::fromLatin1(window_texts::kVersionNumber);

    auto fail = [&result](const QString& error) {
        result.action = CommandLine::Action::fail;
        result.error = QString::fromLatin1(kProgramName) + QStringLiteral(": ") + error;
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
        return fail(QStringLiteral("unexpected argument ") +
                    quoted(parser.positionalArguments().constFirst()) +
                    QStringLiteral(" (options start with --)."));

    // A port is read the way the port boxes read it.
    auto port = [&](const QCommandLineOption& option,
                    std::optional<int32_t>& into) -> std::optional<QString> {
        if (!parser.isSet(option)) return std::nullopt;
        const QString text = parser.value(option);
        into = parsePortNumber(text.toStdString());
        if (into) return std::nullopt;
        return QStringLiteral("--") + option.names().constFirst() +
               QStringLiteral(" wants a port number from 1 to 65535, not ") + quoted(text) +
               QLatin1Char('.');
    };
    if (auto error = port(wsPort, result.wsPort)) return fail(*error);
    if (auto error = port(tuioPort, result.tuioPort)) return fail(*error);

    if (parser.isSet(listenAddress)) {
        const QString text = parser.value(listenAddress);
        uint32_t address = 0;
        if (!platform::net::parseIPv4(text.toStdString().c_str(), &address))
            return fail(QStringLiteral("--listen-address wants an IPv4 address such as "
                                       "127.0.0.1, not ") +
                        quoted(text) + QLatin1Char('.'));
        result.listenAddress = address;
    }

    result.manual = parser.isSet(manual);
    result.logTraffic = parser.isSet(logTraffic);
    result.headless = parser.isSet(headless);
    result.logStdout = parser.isSet(logStdout);
    result.platformGiven = parser.isSet(QStringLiteral("platform"));
    // Without a window no one could press Listen or Connect.
    if (result.headless && result.manual)
        return fail(
            QStringLiteral("--manual cannot go with --headless: without a window "
                           "nothing would ever open the ports."));
    return result;
}
