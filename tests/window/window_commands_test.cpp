// The user's commands drive the real core: Listen and Close Server on a real
// TCP port, Connect and Disconnect on a real UDP port, the port boxes, the
// two check boxes, and Enter in the force-send box sending to a real
// WebSocket client.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "core/AppContainer.h"
#include "window/qt/Form1.h"
#include "window_test_support.h"

using wintest::control;
using wintest::countLines;
using wintest::logLines;
using wintest::waitUntil;

namespace {

class WindowCommands : public testsupport::FreshApplicationState, public testing::Test {
  protected:
    // The window on free ports, in the advanced view, shown and loaded.
    void start(bool automatic, const QString& serverPortText = QString()) {
        wintest::useFreePorts(window, &wsPort, &tuioPort);
        if (!serverPortText.isNull()) box("server_port_textbox")->setText(serverPortText);
        if (!automatic) control<QCheckBox>(window, "automatic_check_box")->setChecked(false);
        window.show();
        control<QPushButton>(window, "advancedButton")->click();
        // The first tick starts the socket library.
        ASSERT_TRUE(waitUntil([] { return ServerSocket::ourInitialized; }));
    }
    void click(const char* button) {
        QTest::mouseClick(control<QPushButton>(window, button), Qt::LeftButton);
    }
    QLineEdit* box(const char* name) { return control<QLineEdit>(window, name); }
    QString text(const char* label) { return control<QLabel>(window, label)->text(); }
    bool enabled(const char* name) { return control<QWidget>(window, name)->isEnabled(); }
    QString lastLine() { return logLines(window).last(); }

    Form1 window;
    int wsPort = 0;
    int tuioPort = 0;
};

bool canConnect(int port) {
    wintest::TestBrowser probe;
    return probe.connectTo(port);
}

}  // namespace

TEST_F(WindowCommands, ListenReadsThePortBoxWithBlanksAndSignAndCloseServerUndoesIt) {
    start(false);
    for (const char* form : {" %1 ", "\t%1", "+%1  ", "00%1"}) {
        const QString portText = QString::fromLatin1(form).arg(wsPort);
        SCOPED_TRACE("port box \"" + portText.toStdString() + "\"");
        box("server_port_textbox")->setText(portText);
        click("listen_button");
        EXPECT_EQ(app.server.state(), ServerSocket::listening);
        EXPECT_EQ(app.server.localPort(), wsPort);
        EXPECT_TRUE(canConnect(wsPort));
        EXPECT_FALSE(enabled("listen_button"));
        EXPECT_TRUE(enabled("close_server_button"));
        EXPECT_EQ(text("status_label"), QStringLiteral("Listening"));
        EXPECT_EQ(text("basic_mode_websock_status"), QStringLiteral("Listening"));

        click("close_server_button");
        EXPECT_EQ(app.server.state(), ServerSocket::notListening);
        EXPECT_TRUE(enabled("listen_button"));
        EXPECT_FALSE(enabled("close_server_button"));
        EXPECT_EQ(text("status_label"), QStringLiteral("not listening"));
        EXPECT_EQ(text("basic_mode_websock_status"), QStringLiteral("not listening"));
    }
}

TEST_F(WindowCommands, APortBoxWithoutAPortLogsOneLineAndDoesNothing) {
    start(false);
    const char* const texts[] = {"",      "abc",    "0",   "65536", "-3334", "99999999999",
                                 "33 34", "3334.0", "0x10"};
    for (const char* bad : texts) {
        SCOPED_TRACE(std::string("port box \"") + bad + "\"");
        box("server_port_textbox")->setText(QString::fromLatin1(bad));
        click("listen_button");
        EXPECT_EQ(lastLine(), QStringLiteral("Websocket Port \"%1\" is not a port number (1 to "
                                             "65535), not listening.")
                                  .arg(QString::fromLatin1(bad)));
        EXPECT_EQ(app.server.state(), ServerSocket::notListening);
        EXPECT_TRUE(enabled("listen_button"));

        box("tuio_port_textbox")->setText(QString::fromLatin1(bad));
        click("connect_button");
        EXPECT_EQ(lastLine(), QStringLiteral("TUIO port \"%1\" is not a port number (1 to 65535), "
                                             "not connecting.")
                                  .arg(QString::fromLatin1(bad)));
        EXPECT_EQ(app.heldTuioClient(), nullptr);
        EXPECT_TRUE(enabled("connect_button"));
    }
    // A click always answers, also twice on the same text.
    const int before = countLines(window, QStringLiteral("TUIO port \"0x10\" is not a port number "
                                                         "(1 to 65535), not connecting."));
    click("connect_button");
    EXPECT_EQ(countLines(window, QStringLiteral("TUIO port \"0x10\" is not a port number (1 to "
                                                "65535), not connecting.")),
              before + 1);
}

// Automatic mode asks for the port on every attempt; a box without one is
// reported once per text, with one line counting the repeats before the
// next text, and listening starts once the box is fixed.
TEST_F(WindowCommands, AutomaticModeReportsABadPortBoxOncePerTextAndListensOnceItIsFixed) {
    start(true, QStringLiteral("abc"));
    const QString autoListen =
        QStringLiteral("Automatic mode: trying to open listening web socket");
    const QString badAbc =
        QStringLiteral("Websocket Port \"abc\" is not a port number (1 to 65535), not listening.");
    const QString badAbd =
        QStringLiteral("Websocket Port \"abd\" is not a port number (1 to 65535), not listening.");
    ASSERT_TRUE(waitUntil([] { return app.autoRetry.repeats >= 3; }));
    EXPECT_EQ(countLines(window, autoListen), 1);
    EXPECT_EQ(countLines(window, badAbc), 1);
    EXPECT_EQ(app.server.state(), ServerSocket::notListening);

    box("server_port_textbox")->setText(QStringLiteral("abd"));
    ASSERT_TRUE(
        waitUntil([&] { return countLines(window, badAbd) == 1 && app.autoRetry.repeats >= 3; }));
    EXPECT_EQ(countLines(window, autoListen), 2);
    EXPECT_EQ(countLines(window, badAbc), 1);
    QStringList lines = logLines(window);
    const qsizetype abd = lines.indexOf(badAbd);
    ASSERT_GE(abd, 2);
    EXPECT_EQ(lines.at(abd - 1), autoListen);
    EXPECT_TRUE(lines.at(abd - 2).startsWith(
        QStringLiteral("Automatic mode: the attempt above failed the same way ")))
        << lines.at(abd - 2).toStdString();

    box("server_port_textbox")->setText(QString::number(wsPort));
    ASSERT_TRUE(waitUntil([] { return app.server.state() == ServerSocket::listening; }));
    EXPECT_EQ(app.server.localPort(), wsPort);
    EXPECT_EQ(text("status_label"), QStringLiteral("Listening"));
    EXPECT_EQ(countLines(window, autoListen), 3);
    EXPECT_EQ(countLines(window, badAbd), 1);
}

TEST_F(WindowCommands, ConnectAndDisconnectDriveTheTuioClient) {
    start(false);
    auto* icon = window.findChild<QSystemTrayIcon*>(QStringLiteral("theNotifyIcon"));
    box("tuio_port_textbox")->setText(QStringLiteral(" %1 ").arg(tuioPort));
    click("connect_button");
    ASSERT_NE(app.heldTuioClient(), nullptr);
    EXPECT_TRUE(app.heldTuioClient()->isConnected());
    EXPECT_EQ(lastLine(),
              QStringLiteral("udp socket listening at port %1 for TUIO messages").arg(tuioPort));
    EXPECT_FALSE(enabled("connect_button"));
    EXPECT_EQ(text("tuioStatusLabel"), QStringLiteral("Connected"));
    EXPECT_EQ(text("basic_mode_tuio_status"), QStringLiteral("Connected"));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("websocket is connected"));

    click("disconnect_button");
    EXPECT_EQ(app.heldTuioClient(), nullptr);
    EXPECT_EQ(lastLine(), QStringLiteral("disconnecting TUIO client"));
    EXPECT_TRUE(enabled("connect_button"));
    EXPECT_TRUE(enabled("disconnect_button"));
    EXPECT_EQ(text("tuioStatusLabel"), QStringLiteral("Not connected"));
    EXPECT_EQ(text("basic_mode_tuio_status"), QStringLiteral("Not connected"));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("websocket is idle"));

    // With no client the labels are reset all the same, and nothing is logged.
    const int lines = int(logLines(window).size());
    window.setTuioLabel("stale", 3);
    click("disconnect_button");
    EXPECT_EQ(int(logLines(window).size()), lines);
    EXPECT_EQ(text("tuioStatusLabel"), QStringLiteral("Not connected"));
    EXPECT_EQ(text("basic_mode_tuio_status"), QStringLiteral("Not connected"));
}

TEST_F(WindowCommands, EnterSendsTheBoxTextToTheBrowserAndKeepsIt) {
    start(true);
    ASSERT_TRUE(waitUntil([] { return app.server.state() == ServerSocket::listening; }));
    wintest::TestBrowser browser;
    ASSERT_TRUE(browser.connectTo(wsPort));
    browser.sendHandshake(wsPort);
    ASSERT_TRUE(waitUntil([&] { return browser.handshakeAnswered(); }));
    ASSERT_NE(browser.answer().find("101"), std::string::npos) << browser.answer();
    ASSERT_TRUE(waitUntil([&] { return text("status_label") == QStringLiteral("Active"); }));

    auto* force = box("textBox1");
    force->setFocus();
    // Ordinary keys edit the text as usual; Enter inserts nothing.
    QTest::keyClicks(force, QStringLiteral("hall"));
    QTest::sendKeyEvent(QTest::Click, force, Qt::Key_Odiaeresis, QString::fromUtf8("\xc3\xb6"),
                        Qt::NoModifier);
    QTest::keyClicks(force, QStringLiteral(" 1x"));
    QTest::keyClick(force, Qt::Key_Backspace);
    const QString typed = QString::fromUtf8("hall\xc3\xb6 1");
    ASSERT_EQ(force->text(), typed);
    const std::string expected = "hall\xc3\xb6 1";  // the 8-bit (UTF-8) text

    std::optional<std::string> frame;
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(force, enter);
        EXPECT_EQ(force->text(), typed);
        ASSERT_TRUE(waitUntil([&] { return (frame = browser.nextFrame()).has_value(); }));
        EXPECT_EQ(*frame, expected);
        EXPECT_EQ(browser.lastOpcodeByte(), 0x81);  // final text frame
    }
    EXPECT_EQ(countLines(window, QString::fromUtf8("Sending string to client >hall\xc3\xb6 1<")),
              3);

    // Holding Enter repeats its press and release; only the real release sends.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(force, &press);
        QCoreApplication::sendEvent(force, &release);
    }
    QTest::keyRelease(force, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return (frame = browser.nextFrame()).has_value(); }));
    EXPECT_EQ(countLines(window, QString::fromUtf8("Sending string to client >hall\xc3\xb6 1<")),
              4);
    EXPECT_EQ(force->text(), typed);
}

// The tick runs when there is work, and timer1 only for what is due at a
// moment: with no browser, and with a page open that nobody touches, nothing
// is armed; while a browser's handshake is pending, its deadline is.
TEST_F(WindowCommands, TheTickWaitsForWorkInsteadOfRunningOnABeat) {
    start(true);
    auto* timer1 = control<QTimer>(window, "timer1");
    ASSERT_TRUE(waitUntil([] { return app.server.state() == ServerSocket::listening; }));
    ASSERT_TRUE(waitUntil([&] { return !timer1->isActive(); }));
    {
        wintest::TestBrowser browser;
        ASSERT_TRUE(browser.connectTo(wsPort));
        ASSERT_TRUE(waitUntil([&] {
            return text("status_label") == QStringLiteral("Connected: negotiating handshake");
        }));
        ASSERT_TRUE(waitUntil([&] { return timer1->isActive() && timer1->interval() > 25; }));
        EXPECT_LE(timer1->interval(), 5000);  // no later than the deadline
        browser.sendHandshake(wsPort);
        ASSERT_TRUE(waitUntil([&] { return text("status_label") == QStringLiteral("Active"); }));
        ASSERT_TRUE(waitUntil([] { return app.tuioClientConnected(); }));
        ASSERT_TRUE(waitUntil([&] { return !timer1->isActive(); }));
    }
    // The browser has gone: noticed on its socket, TUIO dropped, and the next
    // browser is still accepted with nothing armed in between.
    ASSERT_TRUE(waitUntil(
        [] { return app.server.state() == ServerSocket::listening && !app.holdsTuioClient(); }));
    ASSERT_TRUE(waitUntil([&] { return text("status_label") == QStringLiteral("Listening"); }));
    ASSERT_TRUE(waitUntil([&] { return !timer1->isActive(); }));
    wintest::TestBrowser next;
    ASSERT_TRUE(next.connectTo(wsPort));
    next.sendHandshake(wsPort);
    ASSERT_TRUE(waitUntil([&] { return next.handshakeAnswered(); }));
}

// Nothing asks for the count: its own clock on the counting thread runs it.
TEST_F(WindowCommands, TheBrowserWatcherCountsOffTheUiThreadAndReenablesTheLauncher) {
    start(true);
    auto* launch = control<QPushButton>(window, "chromeLaunchButton");
    // As the load handler leaves it when browser processes are running.
    launch->setEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return launch->isEnabled(); }));
}
