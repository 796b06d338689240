// What the window shows for the core: the message log, the two pairs of
// status labels and their colours, the tray icon's tooltip and balloons,
// minimising to the tray and back, and the desktop without a tray.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "websocket/server_log.h"
#include "window/qt/Form1.h"
#include "window/qt/copy_claim.h"
#include "window/single_copy.h"
#include "window_test_support.h"

using wintest::control;
using wintest::logLines;

namespace {

// The real window, with a notification area where the test wants one (the
// offscreen platform has none) and a record of the balloons it shows.
class TrayForm : public Form1 {
  public:
    struct Balloon {
        QString title, text;
        int timeoutMs;
    };
    bool hasTray = true;
    std::vector<Balloon> balloons;

  protected:
    bool notificationAreaAvailable() const override { return hasTray; }
    void showBalloonTip(const QString& title, const QString& text, int timeoutMs) override {
        balloons.push_back({title, text, timeoutMs});
        Form1::showBalloonTip(title, text, timeoutMs);
    }
};

// The colour the label's background is painted in: the most common pixel.
QColor background(QWidget* w) {
    const QImage image = w->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (const auto& [rgb, n] : counts)
        if (n > most) best = rgb, most = n;
    return QColor(best);
}

std::string rgb(const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
           std::to_string(c.blue());
}

QSystemTrayIcon* trayIcon(const QWidget& window) {
    return window.findChild<QSystemTrayIcon*>(QStringLiteral("theNotifyIcon"));
}

class WindowStatus : public testsupport::FreshApplicationState, public testing::Test {
  protected:
    void SetUp() override {
        wintest::useFreePorts(window);
        window.show();
    }
    TrayForm window;
};

}  // namespace

TEST_F(WindowStatus, EachMessageStandsOnItsOwnLineExactlyAsGiven) {
    auto* log = control<QPlainTextEdit>(window, "messageArea");
    const int before = int(logLines(window).size());
    window.msgTxt("first");
    window.msgTxt("");                               // an empty line
    window.msgTxt("  padded  ");                     // never trimmed
    window.msgTxt("GET / HTTP/1.1\r\nHost: x\r\n");  // spans lines
    consoleMsg("from the server");                   // the same path
    window.msgTxt(
        "gr\xc3\xbc\xc3\x9f"
        "e \xe2\x86\x92");  // UTF-8 bytes
    // The user may type into the log; the next message still goes at the end.
    QTextCursor start(log->document());
    start.insertText(QStringLiteral("typed "));
    log->setTextCursor(start);
    window.msgTxt("last");
    // The launcher's texts are appended as they are, without a line break.
    window.appendLogText("\r\nDetected 2 instances");
    window.appendLogText(" and more");

    const QStringList lines = logLines(window).mid(before);  // also shows what is pending
    const QStringList expected = {"first",
                                  "",
                                  "  padded  ",
                                  "GET / HTTP/1.1",
                                  "Host: x",
                                  "",
                                  "from the server",
                                  QString::fromUtf8("gr\xc3\xbc\xc3\x9f"
                                                    "e \xe2\x86\x92"),
                                  "last",
                                  "Detected 2 instances and more"};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(log->toPlainText().startsWith(QStringLiteral("typed program initializing...")));
    // The caret follows the newest text, as when appending to a text box.
    EXPECT_TRUE(log->textCursor().atEnd());
}

// Texts arrive as bytes. UTF-8 shows as its characters; any other byte, such
// as the header byte at the start of a logged frame, as the character of its
// own number (never U+FFFD, which would hide which byte it was).
TEST_F(WindowStatus, BytesShowAsUtf8AndOtherBytesAsTheirOwnValue) {
    struct Case {
        const char* name;
        const char* bytes;
        QString shown;
    };
    auto chars = [](std::initializer_list<char16_t> units) {
        QString s;
        for (char16_t u : units) s += QChar(u);
        return s;
    };
    const Case cases[] = {
        {"a logged frame: header, length, UTF-8 payload", "SENT 5 bytes: \x81\x03h\xc3\xa9",
         QStringLiteral("SENT 5 bytes: ") + chars({0x81, 0x03}) + QString::fromUtf8("h\xc3\xa9")},
        {"an ISO 8859-1 byte from a peer", "caf\xe9!", chars({'c', 'a', 'f', 0xe9, '!'})},
        {"a character cut short", "\xe2\x82", chars({0xe2, 0x82})},
        {"an overlong form", "\xc0\xaf/", chars({0xc0, 0xaf, '/'})},
        {"a surrogate", "\xed\xbf\xbf", chars({0xed, 0xbf, 0xbf})},
        {"four-byte character", "\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.msgTxt(c.bytes);
        EXPECT_EQ(logLines(window).last().toStdU16String(), c.shown.toStdU16String());
    }
    // The labels take their texts the same way.
    window.setStatusLabel("caf\xe9", 0);
    EXPECT_EQ(control<QLabel>(window, "status_label")->text(), chars({'c', 'a', 'f', 0xe9}));
}

TEST_F(WindowStatus, StatusPairsTakeTextAndColourPerCode) {
    auto* status = control<QLabel>(window, "status_label");
    auto* basicStatus = control<QLabel>(window, "basic_mode_websock_status");
    auto* tuio = control<QLabel>(window, "tuioStatusLabel");
    auto* basicTuio = control<QLabel>(window, "basic_mode_tuio_status");
    auto* icon = trayIcon(window);
    const QColor control = background(status);  // the labels' colour at start
    ASSERT_EQ(background(basicTuio), control);

    struct Case {
        int32_t code;
        std::optional<QColor> colour;  // nothing: stays as it was
        const char* notification;      // nullptr: tooltip stays as it was
    };
    const Case cases[] = {
        {1, QColor(0, 255, 255), "websocket is idle"},
        {2, QColor(0, 128, 0), "websocket is connected"},
        {4, std::nullopt, nullptr},
        {3, QColor(255, 255, 0), "websocket error, please restart"},
        {-1, std::nullopt, nullptr},
        {0, control, "websocket is idle"},
        {2, QColor(0, 128, 0), "websocket is connected"},
        {99, std::nullopt, nullptr},
    };
    QColor wsColour = control, tuioColour = control;
    QString tooltip = icon->toolTip();
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        const QByteArray text = "state " + QByteArray::number(c.code);
        window.setStatusLabel(text.constData(), c.code);
        EXPECT_EQ(status->text(), QString::fromLatin1(text));
        EXPECT_EQ(basicStatus->text(), QString::fromLatin1(text));
        if (c.colour) wsColour = *c.colour;
        EXPECT_EQ(rgb(background(status)), rgb(wsColour));
        EXPECT_EQ(rgb(background(basicStatus)), rgb(wsColour));
        // The WebSocket side never touches the tray.
        EXPECT_EQ(icon->toolTip(), tooltip);

        window.setTuioLabel(text.constData(), c.code);
        EXPECT_EQ(tuio->text(), QString::fromLatin1(text));
        EXPECT_EQ(basicTuio->text(), QString::fromLatin1(text));
        if (c.colour) tuioColour = *c.colour;
        EXPECT_EQ(rgb(background(tuio)), rgb(tuioColour));
        EXPECT_EQ(rgb(background(basicTuio)), rgb(tuioColour));
        if (c.notification) tooltip = QString::fromLatin1(c.notification);
        EXPECT_EQ(icon->toolTip(), tooltip);
        // The label grows with its text instead of cutting it off.
        EXPECT_GE(status->width(), status->sizeHint().width());
    }
    // While the window is shown, state changes show no balloon.
    EXPECT_TRUE(window.balloons.empty());
}

TEST_F(WindowStatus, ButtonsFollowTheCore) {
    auto* listen = control<QPushButton>(window, "listen_button");
    auto* close = control<QPushButton>(window, "close_server_button");
    auto* connect = control<QPushButton>(window, "connect_button");
    window.modifyListenButton(false);
    window.modifyCloseServerButton(true);
    window.modifyConnectTuioButton(false);
    EXPECT_FALSE(listen->isEnabled());
    EXPECT_TRUE(close->isEnabled());
    EXPECT_FALSE(connect->isEnabled());
    window.modifyListenButton(true);
    window.modifyCloseServerButton(false);
    window.modifyConnectTuioButton(true);
    EXPECT_TRUE(listen->isEnabled());
    EXPECT_FALSE(close->isEnabled());
    EXPECT_TRUE(connect->isEnabled());
}

TEST_F(WindowStatus, MinimisingGoesToTheTrayWithBalloonsAndDoubleClickRestores) {
    auto* icon = trayIcon(window);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("minimised " + std::to_string(round) + " times");
        window.balloons.clear();
        window.showMinimized();
        ASSERT_TRUE(wintest::waitUntil([&] { return window.isHidden(); }));
        EXPECT_TRUE(icon->isVisible());
        ASSERT_EQ(window.balloons.size(), 1u);
        EXPECT_EQ(window.balloons[0].title, QStringLiteral("RARE Rerirudez Idazuvazir"));
        EXPECT_EQ(window.balloons[0].text, QStringLiteral("running in background"));

        // TUIO state changes while minimised: a balloon each, with its text.
        window.setTuioLabel("Connected", 2);
        window.setTuioLabel("Listening", 1);
        window.setTuioLabel("other", 4);  // no notification at all
        ASSERT_EQ(window.balloons.size(), 3u);
        EXPECT_EQ(window.balloons[1].text, QStringLiteral("websocket is connected"));
        EXPECT_EQ(window.balloons[2].text, QStringLiteral("websocket is idle"));
        // Up long enough to be read: a few seconds, not the tenth of a second
        // that made them flash past.
        for (const TrayForm::Balloon& balloon : window.balloons) EXPECT_GE(balloon.timeoutMs, 3000);
        EXPECT_EQ(icon->toolTip(), QStringLiteral("websocket is idle"));
        // WebSocket state changes and log lines show none.
        window.setStatusLabel("Active", 2);
        window.msgTxt("a line");
        EXPECT_EQ(window.balloons.size(), 3u);

        emit icon->activated(QSystemTrayIcon::DoubleClick);
        ASSERT_TRUE(
            wintest::waitUntil([&] { return window.isVisible() && !window.isMinimized(); }));
        EXPECT_FALSE(icon->isVisible());
        EXPECT_EQ(window.balloons.size(), 3u);  // restoring shows none
    }
    // A middle click, or the menu's own activation, leaves the window where
    // it is; a click brings it back, as the menu's Show does.
    window.showMinimized();
    ASSERT_TRUE(wintest::waitUntil([&] { return window.isHidden(); }));
    emit icon->activated(QSystemTrayIcon::MiddleClick);
    emit icon->activated(QSystemTrayIcon::Context);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isHidden());
    emit icon->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(wintest::waitUntil([&] { return window.isVisible() && !window.isMinimized(); }));
    window.showMinimized();
    ASSERT_TRUE(wintest::waitUntil([&] { return window.isHidden(); }));
    // A close request (a logout, SIGTERM) still ends the program from the tray.
    QSignalSpy closed(&window, &Form1::formClosed);
    window.close();
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(WindowStatus, WithoutATrayMinimisingKeepsTheWindowReachable) {
    window.hasTray = false;
    auto* icon = trayIcon(window);
    window.showMinimized();
    ASSERT_TRUE(wintest::waitUntil([&] { return window.isMinimized(); }));
    // Still a window the desktop can restore (it stays on the taskbar).
    EXPECT_FALSE(window.isHidden());
    EXPECT_FALSE(icon->isVisible());
    window.setTuioLabel("Connected", 2);
    EXPECT_TRUE(window.balloons.empty());
    EXPECT_EQ(icon->toolTip(), QStringLiteral("websocket is connected"));

    window.showNormal();
    ASSERT_TRUE(wintest::waitUntil([&] { return !window.isMinimized(); }));
    EXPECT_TRUE(window.isVisible());
}

TEST(WindowTray, TheRealWindowOnTheOffscreenPlatformHasNoTrayAndStaysReachable) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Form1 window;
    wintest::useFreePorts(window);
    window.show();
    window.showMinimized();
    ASSERT_TRUE(wintest::waitUntil([&] { return window.isMinimized(); }));
    EXPECT_FALSE(window.isHidden());
}

TEST(WindowRelease, NothingReachesTheWindowOnceItIsGone) {
    auto* window = new Form1;
    wintest::useFreePorts(*window);
    window->show();
    EXPECT_EQ(Form1Instance::theInstance(), window);
    delete window;
    EXPECT_EQ(Form1Instance::theInstance(), nullptr);
    consoleMsg("a late line is dropped, not sent to a window that is gone");
}

// A later start on the window's ports (its claim, window/qt/copy_claim.h)
// brings the window back out of the tray, with a line in its log; the later
// start hears that it did.
TEST_F(WindowStatus, ALaterStartOnTheSamePortsBringsTheWindowOutOfTheTray) {
    const std::string name = "quorvel-test-window-" + std::to_string(::getpid());
    CopyClaim claim(name);
    ASSERT_TRUE(claim.held());
    window.answerLaterStarts(claim);
    window.showMinimized();
    ASSERT_TRUE(wintest::waitUntil([&] { return window.isHidden(); }));

    // The later start waits for the answer on a thread of its own, as it
    // would in its own process; this one's loop answers.
    CopyClaim later(name);
    ASSERT_TRUE(later.heldByAnother());
    std::atomic<int> answered{-1};
    std::thread asking([&] { answered = later.askToShow(std::chrono::seconds(20)) ? 1 : 0; });
    const bool done = wintest::waitUntil([&] { return answered != -1; });
    asking.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(answered, 1);
    ASSERT_TRUE(wintest::waitUntil([&] { return window.isVisible() && !window.isMinimized(); }));
    EXPECT_EQ(logLines(window).count(QString::fromLatin1(single_copy::kBroughtToFront)), 1);
}
