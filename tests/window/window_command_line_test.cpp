// What the command line does to the real window: the start-up settings it
// gives, the log's copy on a stream line for line as the window shows it,
// and the window that loads and works without ever being shown.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <cstdio>

#include "core/AppContainer.h"
#include "websocket/server_log.h"
#include "window/qt/Form1.h"
#include "window_test_support.h"

using wintest::control;
using wintest::logLines;
using wintest::waitUntil;

namespace {

// Everything written to the stream so far, cut into lines at "\n".
QStringList streamLines(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    QByteArray all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, qsizetype(n));
    std::fseek(f, 0, SEEK_END);
    QStringList lines = QString::fromUtf8(all).split(QLatin1Char('\n'));
    // Each line ends in "\n": nothing may follow the last one.
    EXPECT_EQ(lines.last(), QString()) << "a line without its end";
    lines.removeLast();
    return lines;
}

// Lines as one text, so a failure shows them readably.
std::string text(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

class WindowCommandLine : public testsupport::FreshApplicationState, public testing::Test {
  protected:
    void SetUp() override {
        stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override { std::fclose(stream); }
    std::FILE* stream = nullptr;
};

}  // namespace

TEST_F(WindowCommandLine, TheLogsCopyHoldsTheWindowsLinesEachWhole) {
    Form1 window;
    wintest::useFreePorts(window);
    window.mirrorLogTo(stream);
    window.msgTxt("first");
    window.msgTxt("");
    window.msgTxt("GET / HTTP/1.1\r\nHost: x\r\n");  // spans lines
    window.msgTxt("a\nb");
    consoleMsg("from the server");
    window.msgTxt(
        "gr\xc3\xbc\xc3\x9f"
        "e");
    // The launcher continues a line without a break of its own.
    window.appendLogText("\r\nDetected 2 instances");
    window.appendLogText(" and more");
    // A port box that holds no port is reported by the window itself.
    control<QLineEdit>(window, "server_port_textbox")->setText(QStringLiteral("nope"));
    control<QPushButton>(window, "listen_button")->click();
    window.msgTxt("last");

    // The line still open goes out once the loop runs.
    QCoreApplication::processEvents();
    const QStringList copy = streamLines(stream);
    EXPECT_EQ(text(copy), text(logLines(window)));
    EXPECT_EQ(copy.first(), QStringLiteral("program initializing..."));
    EXPECT_TRUE(copy.contains(QStringLiteral("Detected 2 instances and more")));
    EXPECT_TRUE(copy.contains(QStringLiteral(
        "Websocket Port \"nope\" is not a port number (1 to 65535), not listening.")));
    EXPECT_EQ(copy.last(), QStringLiteral("last"));

    // Later messages follow, each once.
    window.msgTxt("after");
    QCoreApplication::processEvents();
    EXPECT_EQ(text(streamLines(stream)), text(logLines(window)));
}

TEST_F(WindowCommandLine, StartSettingsFillTheBoxesAndSetTheSwitchesAsAUserWould) {
    Form1 window;
    CommandLine options;
    options.wsPort = 4100;
    options.tuioPort = 4200;
    options.manual = true;
    options.logTraffic = true;
    window.applyCommandLine(options);
    EXPECT_EQ(control<QLineEdit>(window, "server_port_textbox")->text(), QStringLiteral("4100"));
    EXPECT_EQ(control<QLineEdit>(window, "tuio_port_textbox")->text(), QStringLiteral("4200"));
    EXPECT_FALSE(control<QCheckBox>(window, "automatic_check_box")->isChecked());
    EXPECT_FALSE(app.automaticMode);
    EXPECT_TRUE(control<QCheckBox>(window, "log_traffic_check_box")->isChecked());
    EXPECT_TRUE(app.logTraffic);
    EXPECT_TRUE(app.server.exhaustiveLogging_);
    EXPECT_EQ(text(logLines(window)),
              "program initializing...\n"
              "Automatic mode disabled, use buttons to control sockets.");
}

TEST_F(WindowCommandLine, NoOptionsChangeNothing) {
    Form1 window;
    window.applyCommandLine(CommandLine{});
    EXPECT_EQ(control<QLineEdit>(window, "server_port_textbox")->text(), QStringLiteral("3334"));
    EXPECT_EQ(control<QLineEdit>(window, "tuio_port_textbox")->text(), QStringLiteral("3333"));
    EXPECT_TRUE(control<QCheckBox>(window, "automatic_check_box")->isChecked());
    EXPECT_TRUE(app.automaticMode);
    EXPECT_FALSE(control<QCheckBox>(window, "log_traffic_check_box")->isChecked());
    EXPECT_EQ(text(logLines(window)), "program initializing...");
}

TEST_F(WindowCommandLine, AWindowNeverShownLoadsServesInAutomaticModeAndCloses) {
    Form1 window;
    int wsPort = 0;
    wintest::useFreePorts(window, &wsPort);
    window.mirrorLogTo(stream);
    window.loadWithoutShowing();
    window.loadWithoutShowing();  // the load handler runs once
    ASSERT_TRUE(waitUntil([] { return app.server.state() == ServerSocket::listening; }));
    EXPECT_EQ(app.server.localPort(), wsPort);
    EXPECT_FALSE(window.isVisible());
    const QStringList lines = logLines(window);
    EXPECT_EQ(lines.count(QStringLiteral("main form loaded")), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Listening on port %1").arg(wsPort)));
    QCoreApplication::processEvents();  // the line still open
    EXPECT_EQ(text(streamLines(stream)), text(lines));

    // How the program ends headless: a close of the hidden window.
    QSignalSpy closed(&window, &Form1::formClosed);
    window.close();
    EXPECT_EQ(closed.count(), 1);
}
