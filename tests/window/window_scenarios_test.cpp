// The window's scenarios, written once and run against both views (each
// view's test program links this file with its driver, window_driver.h):
// a page served from connect to close, the handshake deadline, automatic
// mode retrying a taken port, the switches, the log's bounds, and what the
// command line sets. The real window with the real core underneath, real
// sockets and real TUIO datagrams on loopback.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_state_reset.h"
#include "core/AppContainer.h"
#include "core/control.h"
#include "free_port.h"
#include "test_socket.h"
#include "websocket/server_log.h"
#include "window/control_tables.h"
#include "window_driver.h"
#include "window_peers.h"

namespace {

using wintest::Page;
using wintest::Tracker;

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

class WindowScenario : public testsupport::FreshApplicationState, public testing::Test {
  protected:
    void SetUp() override { view = makeWindowDriver(); }
    void TearDown() override {
        t_shutdown();
        t_tuio_disconnect();
        view.reset();
    }

    // Free ports in both boxes, so the window cannot meet a running copy of
    // the program or another test on the fixed ports; then shown, loaded,
    // and in the advanced view.
    void start(bool automatic = true) {
        wsPort = testsupport::freePort(SOCK_STREAM);
        tuioPort = testsupport::freePort(SOCK_DGRAM);
        ASSERT_GT(wsPort, 0);
        ASSERT_GT(tuioPort, 0);
        view->setText("server_port_textbox", std::to_string(wsPort));
        view->setText("tuio_port_textbox", std::to_string(tuioPort));
        if (!automatic) view->click("automatic_check_box");
        view->show();
        view->click("advancedButton");
    }

    // Runs the loop until the condition holds; false if it never did within
    // a generous bound (a stuck test fails instead of hanging).
    bool pumpUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            view->pumpOnce();
        }
        return true;
    }
    // Runs the loop as pumpUntil does, but whenever timer1 is armed for a
    // later moment it is disarmed: only the sockets, the receive thread's
    // wake-up and the runs that follow a run at once may drive the window.
    bool pumpWithoutTimedTicks(const std::function<bool()>& done) {
        return pumpUntil([&] {
            view->disarmLaterTick();
            return done();
        });
    }
    // Once the runs that follow a change have come, nothing is due at a
    // moment, and a few more rounds of the loop arm nothing either.
    bool settlesWithNoTimedTick() {
        if (!pumpUntil([&] { return !view->timedTickArmed(); })) return false;
        for (int i = 0; i < 5; ++i) view->pumpOnce();
        return !view->timedTickArmed();
    }
    int countLines(const std::string& line) {
        const std::vector<std::string> lines = view->logLines();
        return int(std::count(lines.begin(), lines.end(), line));
    }
    bool shownLogEndsWith(const std::vector<std::string>& end) {
        const std::vector<std::string> lines = view->shownLogLines();
        return lines.size() >= end.size() &&
               std::equal(end.begin(), end.end(), lines.end() - std::ptrdiff_t(end.size()));
    }

    std::unique_ptr<WindowDriver> view;
    int wsPort = 0;
    int tuioPort = 0;
};

bool takesFocus(const std::string& name) {
    for (const window_tables::Region& region : window_tables::kRegions)
        for (const window_tables::Control& row : region)
            if (name == row.name) return window_tables::takesFocus(row.kind);
    return false;
}

const char* const kAutoDisabled = "Automatic mode disabled, use buttons to control sockets.";
const char* const kAutoEnabled = "Automatic mode is enabled, socket connections managed for you.";
const char* const kDropped =
    "Older lines of this log were dropped; it keeps about the newest 10,000 lines.";

}  // namespace

// The whole life of a page with no timed tick at all: listening, accepted
// on the listening socket, its handshake read on its own, TUIO connected for
// it, a touch delivered on the receive thread's signal, its close noticed,
// and the next page accepted.
TEST_F(WindowScenario, APageIsServedOnEventsAloneFromConnectToClose) {
    start();
    ASSERT_TRUE(
        pumpWithoutTimedTicks([] { return app.server.state() == ServerSocket::listening; }));
    EXPECT_TRUE(settlesWithNoTimedTick()) << "listening";
    {
        Page page;
        ASSERT_TRUE(page.connectTo(wsPort));
        // The handshake comes once the runs that follow the accept are over:
        // only the client socket's event can then bring it in.
        ASSERT_TRUE(
            pumpWithoutTimedTicks([] { return app.server.state() == ServerSocket::connected; }));
        int rounds = 0;
        pumpWithoutTimedTicks([&] { return ++rounds > 10; });
        page.sendHandshake(wsPort);
        ASSERT_TRUE(pumpWithoutTimedTicks([&] { return page.handshakeAnswered(); }))
            << joined(view->logLines());
        ASSERT_NE(page.answer().find("101"), std::string::npos) << page.answer();
        ASSERT_TRUE(pumpWithoutTimedTicks([] { return app.tuioClientConnected(); }));
        EXPECT_EQ(view->text("status_label"), "Active");
        EXPECT_TRUE(settlesWithNoTimedTick()) << "a page open and idle";

        Tracker tracker(tuioPort);
        tracker.frame({{5, 0.5f, 0.25f}});
        std::optional<std::string> frame;
        ASSERT_TRUE(pumpWithoutTimedTicks(
            [&] { return (frame = frame ? frame : page.nextFrame()).has_value(); }));
        EXPECT_EQ(*frame, "0,A,0.500000,0.250000");
        tracker.frame({});
        frame.reset();
        ASSERT_TRUE(pumpWithoutTimedTicks(
            [&] { return (frame = frame ? frame : page.nextFrame()).has_value(); }));
        EXPECT_EQ(*frame, "0,R,-1.000000,-1.000000");
        EXPECT_TRUE(settlesWithNoTimedTick()) << "the page idle again";
    }
    ASSERT_TRUE(pumpWithoutTimedTicks([&] {
        return app.server.state() == ServerSocket::listening && !app.holdsTuioClient() &&
               view->text("status_label") == "Listening";
    }));
    Page next;
    ASSERT_TRUE(next.connectTo(wsPort));
    next.sendHandshake(wsPort);
    ASSERT_TRUE(pumpWithoutTimedTicks([&] { return next.handshakeAnswered(); }));
}

// A client that connects and never sends its handshake makes no event: only
// the deadline's tick closes it, after which pages are served again.
TEST_F(WindowScenario, TheHandshakeDeadlineClosesASilentClient) {
    app.server.handshakeLimit = std::chrono::milliseconds(300);
    start();
    ASSERT_TRUE(pumpUntil([] { return app.server.state() == ServerSocket::listening; }));
    const std::string timedOut =
        "Closing client: it did not complete the WebSocket handshake in time.";
    Page silent;
    ASSERT_TRUE(silent.connectTo(wsPort));
    ASSERT_TRUE(pumpUntil([] { return app.server.state() == ServerSocket::connected; }));
    ASSERT_TRUE(view->timedTickArmed()) << "the deadline is armed";
    ASSERT_TRUE(pumpUntil([&] { return countLines(timedOut) == 1; })) << joined(view->logLines());
    ASSERT_TRUE(pumpUntil([&] { return view->text("status_label") == "Listening"; }));
    EXPECT_EQ(app.server.state(), ServerSocket::listening);

    Page page;
    ASSERT_TRUE(page.connectTo(wsPort));
    page.sendHandshake(wsPort);
    ASSERT_TRUE(pumpUntil([&] { return view->text("status_label") == "Active"; }));
    EXPECT_EQ(countLines(timedOut), 1);
}

// While the TUIO port is taken, automatic mode keeps trying for the open
// page, unseen after the first attempt; once the port is free it connects
// and touches flow. The page sends nothing meanwhile: the attempts are
// timer1's alone.
TEST_F(WindowScenario, AutomaticModeRetriesATakenTuioPortUntilItIsFree) {
    start();
    const testsupport::Fd taken = testsupport::openSocket(SOCK_DGRAM);
    sockaddr_in addr = wintest::loopback(tuioPort);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

    ASSERT_TRUE(pumpUntil([] { return app.server.state() == ServerSocket::listening; }));
    Page page;
    ASSERT_TRUE(page.connectTo(wsPort));
    page.sendHandshake(wsPort);
    ASSERT_TRUE(pumpUntil([&] { return page.handshakeAnswered(); }));
    ASSERT_TRUE(pumpUntil([] { return app.autoRetry.repeats >= 3; }));
    const std::string autoConnect = "Automatic mode: web socket connected, auto-connect to TUIO";
    EXPECT_EQ(countLines(autoConnect), 1);
    EXPECT_FALSE(app.tuioClientConnected());

    testsupport::closeFd(taken);
    ASSERT_TRUE(pumpUntil([] { return app.tuioClientConnected(); }));
    EXPECT_EQ(countLines(autoConnect), 2);
    EXPECT_EQ(view->text("tuioStatusLabel"), "Connected");
    Tracker tracker(tuioPort);
    tracker.frame({{9, 0.75f, 0.5f}});
    std::optional<std::string> frame;
    ASSERT_TRUE(pumpUntil([&] { return (frame = frame ? frame : page.nextFrame()).has_value(); }));
    EXPECT_EQ(*frame, "0,A,0.750000,0.500000");
    EXPECT_EQ(app.server.state(), ServerSocket::active);
}

// "Automatic mode" and "Exhaustive logging" run their operations on each
// click: the first logs each change in order, the second sets both
// switches and logs nothing.
TEST_F(WindowScenario, TheSwitchesRunTheirOperationsAndLogInOrder) {
    start();
    // Automatic mode has done what it does at start, so only the switches
    // log from here on.
    ASSERT_TRUE(pumpUntil([] { return app.server.state() == ServerSocket::listening; }));
    view->click("automatic_check_box");
    EXPECT_FALSE(app.automaticMode);
    view->click("automatic_check_box");
    EXPECT_TRUE(app.automaticMode);
    const std::vector<std::string> lines = view->logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], kAutoDisabled);
    EXPECT_EQ(lines.back(), kAutoEnabled);

    view->click("log_traffic_check_box");
    EXPECT_TRUE(view->checked("log_traffic_check_box"));
    EXPECT_TRUE(app.logTraffic.load());
    EXPECT_TRUE(app.server.exhaustiveLoggingOn());
    view->click("log_traffic_check_box");
    EXPECT_FALSE(app.logTraffic.load());
    EXPECT_FALSE(app.server.exhaustiveLoggingOn());
    EXPECT_EQ(view->logLines(), lines);  // the traffic switch logs nothing

    view->click("automatic_check_box");
    EXPECT_FALSE(app.automaticMode);
    EXPECT_FALSE(view->checked("automatic_check_box"));
    // What the log's box itself shows, once the loop has put it in.
    EXPECT_TRUE(pumpUntil([&] {
        return shownLogEndsWith({kAutoDisabled, kAutoEnabled, kAutoDisabled});
    })) << joined(view->shownLogLines());
}

// Left running for weeks, the log keeps its newest lines and one line that
// says older ones went: bounded by lines for short messages, by characters
// for long ones (a quoted request of thousands of bytes), also when one busy
// turn of the loop logs far more than the bound before the box gets any.
TEST_F(WindowScenario, TheLogKeepsItsNewestLinesAndSaysOlderOnesWereDropped) {
    struct Case {
        const char* name;
        int messages;
        int padding;  // characters added to each message
        int flushEvery;
    };
    for (const Case& c : {Case{"short lines", 30000, 0, 500}, Case{"long lines", 3000, 4000, 50},
                          Case{"one busy tick", 30000, 200, 30000}}) {
        SCOPED_TRACE(c.name);
        // Wine's edit control lays its whole text out again on every cut, a
        // few seconds for 1,800,000 characters of long lines: the many cuts
        // of long lines take minutes there. The character bound's cut is
        // TheLogIsCutBackToItsNewestLinesAndCharacters's on every view.
        if (c.padding > 1000 && testsupport::underWine()) continue;
        view->resetLog("program initializing...");
        const std::string pad(std::size_t(c.padding), 'x');
        for (int i = 0; i < c.messages; ++i) {
            view->window().msgTxt(("line " + std::to_string(i) + pad).c_str());
            if ((i + 1) % c.flushEvery == 0) view->flushLog();
        }
        view->flushLog();
        const std::vector<std::string> lines = view->shownLogLines();
        EXPECT_LE(lines.size(), 10001u);
        EXPECT_LE(view->logCharacters(), 2000000u + 4200u);
        EXPECT_GE(lines.size(), c.padding == 0 ? 9000u : 300u) << "normal use never notices";
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), kDropped);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kDropped), 1);
        // Every line after the first is a whole message, the newest ones in
        // order up to the last.
        const int first = std::stoi(lines.at(1).substr(5));
        for (std::size_t k = 1; k < lines.size(); ++k)
            ASSERT_EQ(lines.at(k), "line " + std::to_string(first + int(k) - 1) + pad) << k;
        EXPECT_EQ(first + int(lines.size()) - 2, c.messages - 1);
        EXPECT_TRUE(view->logCaretAtEnd());
    }
}

// Where the bounds cut: past 10,000 lines the newest 9,000 stay; past
// 2,000,000 characters the newest 1,800,000, from a line's start.
TEST_F(WindowScenario, TheLogIsCutBackToItsNewestLinesAndCharacters) {
    view->resetLog("program initializing...");
    for (int i = 1; i <= 10001; ++i) view->window().msgTxt(("line " + std::to_string(i)).c_str());
    view->flushLog();
    std::vector<std::string> lines = view->shownLogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), kDropped);
    // Whole lines after the notice, the newest 9000 of them.
    EXPECT_EQ(lines[1], "line 1002");
    EXPECT_EQ(lines.size(), 9001u);
    EXPECT_EQ(lines.back(), "line 10001");

    // Few but long lines: the character bound cuts, at a line's start.
    view->resetLog("program initializing...");
    const std::string filler(999, 'x');
    for (int i = 1; i <= 2100; ++i)
        view->window().msgTxt((std::to_string(i % 10) + filler).c_str());
    view->flushLog();
    EXPECT_LE(view->logCharacters(), 1900000u);
    lines = view->shownLogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), kDropped);
    // The line after the notice is whole: a digit, then its 999 x.
    EXPECT_EQ(lines[1].size(), 1000u);
    EXPECT_EQ(lines.back(), "0" + filler);
}

// The options of the command line, as the program applies them before the
// window loads: the boxes' texts, and the switches as a user would set them
// (so switching automatic mode off logs its line, once).
TEST_F(WindowScenario, TheCommandLineFillsTheBoxesAndSetsTheSwitchesAsAUserWould) {
    CommandLine options;
    options.wsPort = 4100;
    options.tuioPort = 4200;
    options.manual = true;
    options.logTraffic = true;
    view->window().applyCommandLine(options);
    EXPECT_EQ(view->text("server_port_textbox"), "4100");
    EXPECT_EQ(view->text("tuio_port_textbox"), "4200");
    EXPECT_FALSE(view->checked("automatic_check_box"));
    EXPECT_FALSE(app.automaticMode);
    EXPECT_TRUE(view->checked("log_traffic_check_box"));
    EXPECT_TRUE(app.logTraffic.load());
    EXPECT_TRUE(app.server.exhaustiveLoggingOn());
    EXPECT_EQ(joined(view->logLines()),
              std::string("program initializing...\n") + kAutoDisabled + "\n");
    // A switch already as asked runs no handler again.
    view->window().applyCommandLine(options);
    EXPECT_EQ(countLines(kAutoDisabled), 1);
    EXPECT_TRUE(app.logTraffic.load());
}

TEST_F(WindowScenario, NoOptionsChangeNothing) {
    view->window().applyCommandLine(CommandLine{});
    EXPECT_EQ(view->text("server_port_textbox"), "3334");
    EXPECT_EQ(view->text("tuio_port_textbox"), "3333");
    EXPECT_TRUE(view->checked("automatic_check_box"));
    EXPECT_TRUE(app.automaticMode);
    EXPECT_FALSE(view->checked("log_traffic_check_box"));
    EXPECT_EQ(joined(view->logLines()), "program initializing...\n");
}

// The window's lines as the copy gives them: the messages of the scenario
// below that quote control characters stand on one line each there, the
// characters escaped; the window keeps them as they came.
std::string asCopied(std::string lines) {
    for (const auto& [shown, copied] :
         {std::pair<std::string, std::string>{"\nGET / HTTP/1.1\nHost: x\n\n",
                                              "\nGET / HTTP/1.1\\r\\nHost: x\\r\\n\n"},
          {"\na\nb\n", "\na\\nb\n"},
          {"\nesc \x1b[2J del \x7f tab\tend\n", "\nesc \\x1B[2J del \\x7F tab\\tend\n"}}) {
        const std::size_t at = lines.find(shown);
        if (at != std::string::npos) lines.replace(at, shown.size(), copied);
    }
    return lines;
}

// The log's copy on a stream (standard output in the program): each line
// of the log as the window shows it, whole, from the log's first line on;
// a message is one line there, whatever it quotes.
TEST_F(WindowScenario, TheLogsCopyHoldsTheWindowsLinesEachWhole) {
    view->setText("server_port_textbox", std::to_string(testsupport::freePort(SOCK_STREAM)));
    view->startLogCopy();
    FormLogic& window = view->window();
    window.msgTxt("first");
    window.msgTxt("");
    window.msgTxt("GET / HTTP/1.1\r\nHost: x\r\n");  // spans lines in the window
    window.msgTxt("a\nb");                           // a client frame's mask may hold a LF
    window.msgTxt("esc \x1b[2J del \x7f tab\tend");
    consoleMsg("from the server");
    window.msgTxt(
        "gr\xc3\xbc\xc3\x9f"
        "e");
    // The launcher continues a line without a break of its own.
    window.appendLogText("\r\nDetected 2 instances");
    window.appendLogText(" and more");
    // A port box that holds no port is reported by the window itself.
    view->setText("server_port_textbox", "nope");
    view->click("listen_button");
    window.msgTxt("last");

    // The line still open goes out once the loop runs.
    ASSERT_TRUE(pumpUntil([&] { return view->logCopy() == asCopied(joined(view->logLines())); }))
        << view->logCopy();
    const std::vector<std::string> copy = view->logLines();
    EXPECT_NE(std::find(copy.begin(), copy.end(), "Host: x"), copy.end()) << "the window's own";
    EXPECT_EQ(copy.front(), "program initializing...");
    EXPECT_NE(std::find(copy.begin(), copy.end(), "Detected 2 instances and more"), copy.end());
    EXPECT_NE(std::find(copy.begin(), copy.end(),
                        "Websocket Port \"nope\" is not a port number (1 to 65535), not "
                        "listening."),
              copy.end());
    EXPECT_EQ(copy.back(), "last");

    // Later messages follow, each once, the continued one whole.
    window.msgTxt("first line");
    window.appendLogText(", continued");
    window.msgTxt("second line");
    ASSERT_TRUE(pumpUntil([&] { return view->logCopy() == asCopied(joined(view->logLines())); }))
        << view->logCopy();
    const std::string all = view->logCopy();
    const std::string end = "last\nfirst line, continued\nsecond line\n";
    EXPECT_EQ(all.compare(all.size() - std::min(all.size(), end.size()), end.size(), end), 0)
        << all;
}

#ifndef _WIN32  // left out on Windows (tests/CMakeLists.txt)
// With a log file the tray menu's "Open log folder" hands the folder that
// holds it to the desktop's opener (a stand-in xdg-open on PATH here).
TEST_F(WindowScenario, OpenLogFolderOpensTheLogFilesFolder) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-log-folder-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "logs");
    const fs::path opened = dir / "opened";
    {
        std::ofstream opener(dir / "bin" / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".part' && mv '"
               << opened.string() << ".part' '" << opened.string() << "'\n";
    }
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);

    CommandLine options;
    options.logFile = (dir / "logs" / "quorvel.log").string();
    view->window().applyCommandLine(options);
    start(false);
    EXPECT_EQ(view->window().logFilePath(), options.logFile);
    view->chooseTrayItem("Open log folder");
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(opened); }));
    std::ifstream in(opened);
    std::string folder((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(folder, (dir / "logs").string());
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);
}

// A Chrome that ends at once failing (as it does for root) is not left to
// pass for launched: a line says so, from the watcher's thread's next count.
TEST_F(WindowScenario, ABrowserThatEndsAtOnceIsNamedInTheLog) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-early-end-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "google-chrome") << "#!/bin/sh\nexit 3\n"; }
    fs::permissions(dir / "google-chrome", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.string().c_str(), 1);
    start(false);
    ASSERT_TRUE(pumpUntil([&] { return view->enabled("chromeLaunchButton"); }));
    view->click("chromeLaunchButton");
    const bool named = pumpUntil([&] {
        for (const std::string& line : view->logLines())
            if (line.rfind("Chrome ended right after its start (exit status 3).", 0) == 0)
                return true;
        return false;
    });
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);
    EXPECT_TRUE(named) << joined(view->logLines());
}
#endif

// The tray icon's menu and its click: Show and a click bring a minimised
// window back, "Launch Chrome" does nothing while the launch button is
// disabled, Exit closes the window as its close box does.
TEST_F(WindowScenario, TheTrayMenusCommandsAndTheIconsClickDoWhatTheyName) {
    start(false);
    for (const auto& bringBack : std::vector<std::function<void()>>{
             [&] { view->clickTrayIcon(); }, [&] { view->chooseTrayItem("Show"); }}) {
        view->minimise();
        ASSERT_TRUE(pumpUntil([&] { return view->minimised(); }));
        bringBack();
        ASSERT_TRUE(pumpUntil([&] { return !view->minimised(); }));
    }

    // The first tick's line is in; then as the launcher leaves the button
    // while the browser's processes run.
    ASSERT_TRUE(pumpUntil([&] { return countLines("WSAStartup successful") == 1; }));
    view->window().setLaunchButtonEnabled(false);
    ASSERT_FALSE(view->enabled("chromeLaunchButton"));
    const std::vector<std::string> before = view->logLines();
    view->chooseTrayItem("Launch Chrome");
    for (int i = 0; i < 5; ++i) view->pumpOnce();
    EXPECT_EQ(view->logLines(), before);

    EXPECT_FALSE(view->closed());
    view->chooseTrayItem("Exit");
    EXPECT_TRUE(pumpUntil([&] { return view->closed(); }));
}

// The basic view's panel lies in front of the configuration controls, and
// while it shows they are hidden: none shows a sliver at the panel's edge,
// the keyboard walks only through what can be seen, and a key pressed on a
// control nobody sees (Space on a hidden "Close Server") can do nothing. The
// advanced view shows them and walks through them again.
TEST_F(WindowScenario, WhatTheBasicViewsPanelCoversIsHiddenAndOutOfTheKeyboardsReach) {
    const std::vector<std::string> configuration = {"label1",
                                                    "server_port_textbox",
                                                    "label3",
                                                    "status_label",
                                                    "listen_button",
                                                    "close_server_button",
                                                    "label2",
                                                    "panel1",
                                                    "tuio_port_label",
                                                    "tuio_port_textbox",
                                                    "label5",
                                                    "tuioStatusLabel",
                                                    "connect_button",
                                                    "disconnect_button",
                                                    "automatic_check_box",
                                                    "log_traffic_check_box",
                                                    "label6",
                                                    "label4",
                                                    "textBox1",
                                                    "messageArea"};
    const std::vector<std::string> basic = {"chromeLaunchButton",
                                            "label7",
                                            "label8",
                                            "troubleshooting_link_label",
                                            "linkLabel1",
                                            "label9",
                                            "basic_mode_websock_status",
                                            "label10",
                                            "basic_mode_tuio_status",
                                            "label11"};
    const std::vector<std::string> always = {"advancedButton", "chromeLocationLabel"};
    auto among = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // The controls Tab stops at, twice round whatever its order; a control
    // nobody should see gets a Space, as a user pressing on would give it.
    auto walk = [&] {
        std::vector<std::string> reached;
        for (int i = 0; i < 2 * int(configuration.size() + basic.size()); ++i) {
            view->press(WindowDriver::Key::tab);
            const std::string at = view->focused();
            if (!among(reached, at)) reached.push_back(at);
            if (!at.empty() &&
                (!view->shown(at.c_str()) || (among(configuration, at) && view->shown("label7"))))
                view->press(WindowDriver::Key::space);
        }
        std::sort(reached.begin(), reached.end());
        return reached;
    };
    auto stops = [&](const std::vector<std::string>& names) {
        std::vector<std::string> focusable;
        for (const std::string& name : names)
            if (takesFocus(name) && view->enabled(name.c_str())) focusable.push_back(name);
        focusable.push_back("advancedButton");
        std::sort(focusable.begin(), focusable.end());
        return focusable;
    };

    wsPort = testsupport::freePort(SOCK_STREAM);
    tuioPort = testsupport::freePort(SOCK_DGRAM);
    ASSERT_GT(wsPort, 0);
    ASSERT_GT(tuioPort, 0);
    view->setText("server_port_textbox", std::to_string(wsPort));
    view->setText("tuio_port_textbox", std::to_string(tuioPort));
    view->show();
    // "Close Server" is enabled, behind the panel.
    ASSERT_TRUE(pumpUntil([] { return app.server.state() == ServerSocket::listening; }));
    ASSERT_TRUE(view->enabled("close_server_button"));

    for (const std::string& name : configuration) EXPECT_FALSE(view->shown(name.c_str())) << name;
    for (const std::string& name : basic) EXPECT_TRUE(view->shown(name.c_str())) << name;
    for (const std::string& name : always) EXPECT_TRUE(view->shown(name.c_str())) << name;
    EXPECT_EQ(walk(), stops({"chromeLaunchButton", "troubleshooting_link_label", "linkLabel1"}));
    // Nothing the keys met has acted.
    for (int i = 0; i < 5; ++i) view->pumpOnce();
    EXPECT_EQ(app.server.state(), ServerSocket::listening);
    EXPECT_TRUE(app.automaticMode);
    EXPECT_TRUE(view->checked("automatic_check_box"));
    EXPECT_FALSE(view->checked("log_traffic_check_box"));
    EXPECT_FALSE(app.holdsTuioClient());

    view->click("advancedButton");
    for (const std::string& name : configuration) EXPECT_TRUE(view->shown(name.c_str())) << name;
    for (const std::string& name : basic) EXPECT_FALSE(view->shown(name.c_str())) << name;
    for (const std::string& name : always) EXPECT_TRUE(view->shown(name.c_str())) << name;
    EXPECT_EQ(walk(), stops(configuration));

    // Back to the basic view: hidden again.
    view->click("advancedButton");
    for (const std::string& name : configuration) EXPECT_FALSE(view->shown(name.c_str())) << name;
    EXPECT_EQ(walk(), stops({"chromeLaunchButton", "troubleshooting_link_label", "linkLabel1"}));
    EXPECT_EQ(app.server.state(), ServerSocket::listening);
}
