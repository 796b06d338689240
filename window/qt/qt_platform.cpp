/*
 * Settles which display platform Qt will be asked for, tests whether its plugin loads, and prints
 * Qt's messages. The choice read from the environment and the arguments is checked against the
 * plugins found in Qt's folders, so both steps need the same argument array. The message handler
 * then covers the start of the application object; how it treats a fatal message depends on a flag
 * that routeQtMessages() raises and startedQtApplication() lowers.
 */
#include "window/qt/qt_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/output.h"
#include "window/command_line.h"
#include "window/command_line_text.h"

namespace {

// What a platform plugin's metadata names as its interface.
constexpr const char* kPlatformInterface =
    "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

// -platformpluginpath as Qt reads it, else QT_QPA_PLATFORM_PLUGIN_PATH.
QString platformPluginPath(int argc, char* argv[]) {
    // The variable is only the starting value: each -platformpluginpath with a value replaces it,
    // so the last one given wins.
    QString path = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || arg[0] != '-') continue;
        if (arg[1] == '-') ++arg;
        if (std::strcmp(arg, "-platformpluginpath") == 0 && i + 1 < argc)
            path = QString::fromLocal8Bit(argv[++i]);
    }
    return path;
}

struct PlatformPlugin {
    QString key;
    QString file;
};

// Every platform plugin in the folders Qt looks in, read from its metadata
// (which needs no loading).
std::vector<PlatformPlugin> platformPlugins(int argc, char* argv[]) {
    QStringList folders;
    for (const QString& path : QCoreApplication::libraryPaths()) folders << path + "/platforms";
    const QString extra = platformPluginPath(argc, argv);
    // The extra folder may hold the plugins itself or in a platforms subfolder, so both are
    // listed.
    if (!extra.isEmpty()) folders << extra << extra + "/platforms";
    std::vector<PlatformPlugin> plugins;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files)) {
            const QString file = dir.absoluteFilePath(name);
            const QJsonObject meta = QPluginLoader(file).metaData();
            // Compared as a prefix, so whatever follows the interface name does not matter; a file
            // without metadata gives an empty text and is skipped.
            if (!meta.value(QStringLiteral("IID")).toString().startsWith(kPlatformInterface))
                continue;
            const QJsonArray keys = meta.value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            for (const QJsonValue& key : keys) plugins.push_back({key.toString(), file});
        }
    }
    return plugins;
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The last fatal message before the application is up ends the program
// here, with what Qt said about the platform first.
std::atomic<bool> gStarting{false};
std::string gPlatformAsked;
std::string gHelpText;
std::string gStartFailure;  // the first thing Qt's platform code complained of

void finishStandardError() {
    platform::output::standardError().finish(std::chrono::milliseconds(500));
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool starting = gStarting.load();
    if (starting && type == QtFatalMsg) {
        platform::output::standardError().put(
            command_line_text::failLine(
                command_line_text::platformNotStarted(gPlatformAsked, gStartFailure)) +
            "\n\n" + gHelpText);
        finishStandardError();
        // Leaves without destructors or exit handlers, before Qt can abort; the queued text has to
        // be finished first, as nothing would write it afterwards.
        std::_Exit(kBadCommandLineExit);
    }
    // Only the first warning or worse is kept, so later ones cannot replace the cause; comparing
    // six characters also matches subcategories such as qt.qpa.plugin.
    if (starting && gStartFailure.empty() && type != QtDebugMsg && type != QtInfoMsg &&
        context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0)
        gStartFailure = utf8(message);
    platform::output::standardError().put(utf8(qFormatLogMessage(type, context, message)) + "\n");
    // Qt aborts next: the line goes out first, unless nobody reads.
    if (type == QtFatalMsg) finishStandardError();
}

}  // namespace

QtPlatformChoice qtPlatformChoice(int argc, char* argv[]) {
    QtPlatformChoice choice;
    const QByteArray fromEnvironment = qgetenv("QT_QPA_PLATFORM");
    if (!fromEnvironment.isEmpty()) choice = {fromEnvironment.toStdString(), "QT_QPA_PLATFORM"};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || arg[0] != '-') continue;
        if (arg[1] == '-') ++arg;
        if (std::strcmp(arg, "-platformpluginpath") == 0) {
            // Steps over the folder, so a value that looks like -platform is not taken for an
            // option.
            ++i;
        } else if (std::strcmp(arg, "-platform") == 0 && i + 1 < argc) {
            choice = {argv[++i], "-platform"};
        }
    }
    return choice;
}

std::vector<std::string> availableQtPlatforms(int argc, char* argv[]) {
    std::vector<std::string> keys;
    for (const PlatformPlugin& p : platformPlugins(argc, argv)) keys.push_back(utf8(p.key));
    // unique() drops only equal neighbours, so the sort must come first: b, a, b becomes a, b, b
    // and then a, b.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::string checkQtPlatform(const QtPlatformChoice& choice, int argc, char* argv[]) {
    if (choice.name.empty()) return std::string();
    const std::vector<PlatformPlugin> plugins = platformPlugins(argc, argv);
    // Qt tries the names of a list in turn, each without its options.
    std::string notLoaded, why;
    // For "x;b:opt" the names tried are x and b, and the first plugin that loads settles it, even
    // if x is unknown.
    for (const QString& entry :
         QString::fromLocal8Bit(choice.name.c_str()).split(';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(':', 0, 0);
        for (const PlatformPlugin& p : plugins) {
            if (p.key.compare(name, Qt::CaseInsensitive) != 0) continue;
            QPluginLoader loader(p.file);
            if (loader.load()) return std::string();
            // Only the first failure is kept for the message; the search goes on, since another
            // file or a later name may still load.
            if (notLoaded.empty()) {
                notLoaded = utf8(name);
                why = utf8(loader.errorString());
            }
        }
    }
    if (!notLoaded.empty())
        return command_line_text::failLine(command_line_text::platformNotLoaded(notLoaded, why));
    return command_line_text::failLine(command_line_text::unknownPlatform(
        choice.source, choice.name, availableQtPlatforms(argc, argv)));
}

void routeQtMessages(const QtPlatformChoice& choice, const std::string& helpText) {
    gPlatformAsked = choice.name;
    gHelpText = helpText;
    // Raised after the texts the handler prints are filled in and before it is installed, so its
    // first message already finds them.
    gStarting = true;
    qInstallMessageHandler(onQtMessage);
}

void startedQtApplication() {
    // From here on a fatal message is printed and the handler returns, leaving the abort to Qt.
    gStarting = false;
}
