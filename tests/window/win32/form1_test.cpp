// The Win32 window, real, on Wine's display: built from the control tables,
// its log, status labels, views and commands, driven through its controls'
// own messages and its message loop.
#include "window/win32/Form1.h"

#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/AppContainer.h"
#include "core/control.h"
#include "free_port.h"
#include "test_socket.h"
#include "websocket/server_log.h"
#include "window/win32/wide_text.h"

namespace {

using win32_text::windowText;

// One window per test, loaded as the program loads it. Automatic mode is off,
// so no tick opens the fixed WebSocket port.
class Win32Window : public ::testing::Test {
  protected:
    void SetUp() override {
        app.automaticMode = false;
        window_ = new Form1(::GetModuleHandleW(nullptr));
        window_->show(SW_SHOWNORMAL);
        pump();
    }
    void TearDown() override {
        t_shutdown();
        t_tuio_disconnect();
        delete window_;
        app.automaticMode = true;
        // The window wrote its log's copy here until it went.
        for (HANDLE pipe : {pipeRead_, pipeWrite_})
            if (pipe != nullptr) ::CloseHandle(pipe);
    }

    // Runs the loop until the condition holds, for at most 10 s.
    template <class Condition>
    bool pumpUntil(Condition done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            window_->runPending();
            ::Sleep(10);
        }
        return done();
    }
    void pump() {
        for (int i = 0; i < 5; ++i) {
            window_->runPending();
            ::Sleep(5);
        }
    }

    HWND control(const char* name) { return window_->control(name); }
    std::wstring text(const char* name) { return windowText(control(name)); }
    // What the log control itself shows: text waiting to go in does not count.
    bool logEndsWith(const std::wstring& end) {
        const std::wstring log = windowText(control("messageArea"));
        return log.size() >= end.size() &&
               log.compare(log.size() - end.size(), end.size(), end) == 0;
    }
    void click(const char* name) { ::SendMessageW(control(name), BM_CLICK, 0, 0); }
    bool checked(const char* name) {
        return ::SendMessageW(control(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    bool panelVisible() {
        return (::GetWindowLongW(control("control_hide_panel"), GWL_STYLE) & WS_VISIBLE) != 0;
    }

    Form1* window_ = nullptr;
    HANDLE pipeRead_ = nullptr, pipeWrite_ = nullptr;
};

TEST_F(Win32Window, StartsAsTheControlTablesSay) {
    const struct {
        const char* name;
        const wchar_t* text;
        bool enabled;
    } controls[] = {
        {"advancedButton", L"Advanced Configuration", true},
        {"status_label", L"not listening", true},
        {"basic_mode_websock_status", L"not listening", true},
        {"tuioStatusLabel", L"Not connected", true},
        {"basic_mode_tuio_status", L"not connected", true},
        {"server_port_textbox", L"3334", true},
        {"tuio_port_textbox", L"3333", true},
        {"listen_button", L"Listen", true},
        {"close_server_button", L"Close Server", false},
        {"connect_button", L"Connect", true},
        {"disconnect_button", L"Disconnect", true},
        {"chromeLocationLabel", L"error finding Chrome on your system", true},
        {"label7", L"by the Quorvel developers\r\nversion 1.0", true},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(control(c.name), nullptr);
        EXPECT_EQ(text(c.name), c.text);
        EXPECT_EQ(::IsWindowEnabled(control(c.name)) != FALSE, c.enabled);
    }
    EXPECT_TRUE(checked("automatic_check_box"));
    EXPECT_FALSE(checked("log_traffic_check_box"));
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(windowText(window_->handle()), L"Quorvel - DOZE di ZadIviruv Idavazerir");

    // The load handler's line follows the first; what the launcher appends
    // after it depends on the machine.
    const std::wstring log = window_->logText();
    EXPECT_EQ(log.rfind(L"program initializing...\r\nmain form loaded", 0), 0u) << log;
    // Ticking "Automatic mode" while building ran no handler.
    EXPECT_EQ(log.find(L"Automatic mode"), std::wstring::npos);
}

TEST_F(Win32Window, EveryControlLiesInsideItsParent) {
    // Scaled to the font in use, the design's layout still fits: nothing
    // reaches past the edge of the window or of its panel.
    for (const char* name :
         {"advancedButton", "chromeLocationLabel", "control_hide_panel", "messageArea", "panel1",
          "textBox1", "log_traffic_check_box", "disconnect_button", "label6", "linkLabel1",
          "chromeLaunchButton", "label9", "basic_mode_websock_status"}) {
        SCOPED_TRACE(name);
        HWND w = control(name);
        RECT r, parent;
        ::GetWindowRect(w, &r);
        HWND p = ::GetParent(w);
        ::GetClientRect(p, &parent);
        ::MapWindowPoints(p, nullptr, reinterpret_cast<POINT*>(&parent), 2);
        EXPECT_GE(r.left, parent.left);
        EXPECT_GE(r.top, parent.top);
        EXPECT_LE(r.right, parent.right);
        EXPECT_LE(r.bottom, parent.bottom);
        EXPECT_GT(r.right - r.left, 0);
        EXPECT_GT(r.bottom - r.top, 0);
    }
}

TEST_F(Win32Window, LogLinesAreAppendedAsTheyCome) {
    window_->msgTxt("plain");
    consoleMsg("from the server");
    window_->msgTxt("");
    window_->msgTxt("Zo\xc3\xab \x81 frame");
    window_->appendLogText("\r\nDetected 5 instances of Chrome running.");
    ASSERT_TRUE(pumpUntil([&] {
        return logEndsWith(
            L"\r\nplain\r\nfrom the server\r\n\r\nZo\u00eb \u0081 frame"
            L"\r\nDetected 5 instances of Chrome running.");
    })) << window_->logText();
    // All of it is in the control itself once the loop has run.
    EXPECT_EQ(windowText(control("messageArea")), window_->logText());
}

TEST_F(Win32Window, TheLogKeepsItsNewestLines) {
    for (int i = 1; i <= 10001; ++i) window_->msgTxt(("line " + std::to_string(i)).c_str());
    ASSERT_TRUE(pumpUntil([&] { return logEndsWith(L"\r\nline 10001"); }));
    const std::wstring log = windowText(control("messageArea"));
    const std::wstring notice =
        L"Older lines of this log were dropped; it keeps about the newest 10,000 lines.\r\n";
    ASSERT_EQ(log.rfind(notice, 0), 0u) << log.substr(0, 200);
    // Whole lines after the notice, the newest 9000 of them.
    EXPECT_EQ(log.compare(notice.size(), 10, L"line 1002\r"), 0) << log.substr(0, 200);
}

TEST_F(Win32Window, TheLogKeepsItsNewestCharacters) {
    // Few but long lines: the character bound cuts, at a line's start.
    const std::string filler(999, 'x');
    for (int i = 1; i <= 2100; ++i) window_->msgTxt((std::to_string(i % 10) + filler).c_str());
    ASSERT_TRUE(pumpUntil([&] { return logEndsWith(L"\r\n0" + std::wstring(999, L'x')); }));
    const std::wstring log = windowText(control("messageArea"));
    EXPECT_LE(log.size(), 1900000u);
    const std::size_t firstBreak = log.find(L"\r\n");
    ASSERT_NE(firstBreak, std::wstring::npos);
    EXPECT_EQ(log.substr(0, firstBreak),
              L"Older lines of this log were dropped; it keeps about the newest 10,000 lines.");
    // The line after the notice is whole: a digit, then its 999 x.
    const std::size_t next = log.find(L"\r\n", firstBreak + 2);
    EXPECT_EQ(next - (firstBreak + 2), 1000u);
}

TEST_F(Win32Window, StatusLabelsShowTextAndColourInBothViews) {
    const COLORREF btnFace = ::GetSysColor(COLOR_BTNFACE);
    const struct {
        const char* text;
        int32_t code;
        COLORREF colour;  // both labels' background afterwards
    } steps[] = {
        {"Active", 2, RGB(0, 128, 0)},
        {"Listening", 1, RGB(0, 255, 255)},
        {"no colour", 7, RGB(0, 255, 255)},
        {"Connected: negotiating handshake", 3, RGB(255, 255, 0)},
        {"still yellow", -1, RGB(255, 255, 0)},
        {"not listening", 0, btnFace},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        window_->setStatusLabel(s.text, s.code);
        for (const char* label : {"status_label", "basic_mode_websock_status"}) {
            EXPECT_EQ(text(label), win32_text::fromBytes(s.text));
            EXPECT_EQ(window_->statusColor(label), s.colour) << label;
        }
    }
    // The TUIO pair, and the tray text that goes with it.
    const struct {
        int32_t code;
        const wchar_t* toolTip;
    } tuio[] = {
        {2, L"websocket is connected"}, {1, L"websocket is idle"},
        {4, L"websocket is idle"},      {3, L"websocket error, please restart"},
        {0, L"websocket is idle"},
    };
    EXPECT_EQ(window_->trayToolTip(), L"RARE Rerirudez Idazuvazir");
    for (const auto& t : tuio) {
        SCOPED_TRACE(t.code);
        window_->setTuioLabel("tuio", t.code);
        EXPECT_EQ(text("tuioStatusLabel"), L"tuio");
        EXPECT_EQ(text("basic_mode_tuio_status"), L"tuio");
        EXPECT_EQ(window_->trayToolTip(), t.toolTip);
    }
}

TEST_F(Win32Window, TheAdvancedButtonSwitchesTheViews) {
    click("advancedButton");
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(text("advancedButton"), L"Close Configuration");
    click("advancedButton");
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(text("advancedButton"), L"Advanced Configuration");
}

TEST_F(Win32Window, TheSwitchesRunTheirOperations) {
    // Off, on and off again, before any tick could act in automatic mode
    // (it would open the fixed WebSocket port).
    click("automatic_check_box");
    click("automatic_check_box");
    EXPECT_TRUE(app.automaticMode);
    click("automatic_check_box");
    EXPECT_FALSE(app.automaticMode);
    click("log_traffic_check_box");
    EXPECT_TRUE(app.logTraffic.load());
    click("log_traffic_check_box");
    EXPECT_FALSE(app.logTraffic.load());
    EXPECT_TRUE(pumpUntil([&] {
        return logEndsWith(
            L"\r\nAutomatic mode disabled, use buttons to control sockets."
            L"\r\nAutomatic mode is enabled, socket connections managed for you."
            L"\r\nAutomatic mode disabled, use buttons to control sockets.");
    })) << windowText(control("messageArea"));
}

TEST_F(Win32Window, EnterInTheForceSendBoxSendsItsTextOnRelease) {
    HWND box = control("textBox1");
    ::SetWindowTextW(box, L"hello");
    for (int i = 0; i < 2; ++i) {
        ::SendMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
        ::SendMessageW(box, WM_CHAR, L'\r', 0);
        ::SendMessageW(box, WM_KEYUP, VK_RETURN, 0xC0000001);
    }
    // Ordinary typing still edits the box.
    ::SendMessageW(box, EM_SETSEL, 5, 5);
    ::SendMessageW(box, WM_CHAR, L'!', 0);
    EXPECT_EQ(windowText(box), L"hello!");
    // No browser: each release reached t_force, which says so.
    EXPECT_TRUE(pumpUntil([&] {
        return logEndsWith(
            L"\r\nConnection is not active. Ignoring request."
            L"\r\nConnection is not active. Ignoring request.");
    })) << window_->logText();
}

TEST_F(Win32Window, ListenAndCloseServerThroughTheButtons) {
    // The first tick of the process starts the socket library.
    ASSERT_TRUE(pumpUntil([&] { return ServerSocket::initialized() == 1; }));
    const int port = testsupport::freePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
    ::SetWindowTextW(control("server_port_textbox"), (L" " + std::to_wstring(port) + L" ").c_str());
    click("listen_button");
    EXPECT_EQ(app.server.state(), ServerSocket::listening);
    EXPECT_EQ(text("status_label"), L"Listening");
    EXPECT_EQ(text("basic_mode_websock_status"), L"Listening");
    EXPECT_FALSE(::IsWindowEnabled(control("listen_button")));
    EXPECT_TRUE(::IsWindowEnabled(control("close_server_button")));

    click("close_server_button");
    EXPECT_EQ(app.server.state(), ServerSocket::notListening);
    EXPECT_EQ(text("status_label"), L"not listening");
    EXPECT_TRUE(::IsWindowEnabled(control("listen_button")));
    EXPECT_FALSE(::IsWindowEnabled(control("close_server_button")));

    // A box that holds no port is logged, and nothing opens.
    ::SetWindowTextW(control("server_port_textbox"), L"abc");
    click("listen_button");
    EXPECT_EQ(app.server.state(), ServerSocket::notListening);
    EXPECT_TRUE(pumpUntil([&] {
        return logEndsWith(
            L"\r\nWebsocket Port \"abc\" is not a port number (1 to 65535), not listening.");
    })) << window_->logText();
}

TEST_F(Win32Window, MinimisingGoesToTheNotificationAreaAndADoubleClickComesBack) {
    HWND w = window_->handle();
    ::ShowWindow(w, SW_MINIMIZE);
    pump();
    if (!window_->trayIconShown()) {
        // No notification area on this desktop: an ordinary minimised window.
        EXPECT_TRUE(::IsIconic(w));
        GTEST_SKIP() << "the desktop has no notification area";
    }
    EXPECT_FALSE(::IsWindowVisible(w));
    // The icon's double click, as the notification area reports it.
    ::SendMessageW(w, WM_APP + 1, 1, WM_LBUTTONDBLCLK);
    pump();
    EXPECT_TRUE(::IsWindowVisible(w));
    EXPECT_FALSE(::IsIconic(w));
    EXPECT_FALSE(window_->trayIconShown());
}

// --- when the service tick runs ------------------------------------------------

// A browser reduced to what the tests need, on a non-blocking socket read
// between rounds of the loop: connect, the opening handshake, text frames.
class Page {
  public:
    ~Page() {
        if (fd_ != testsupport::kNoFd) testsupport::closeFd(fd_);
    }
    bool connectTo(int port) {
        fd_ = testsupport::openSocket(SOCK_STREAM);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<u_short>(port));
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            return false;
        testsupport::setNonBlocking(fd_);
        return true;
    }
    void sendHandshake(int port) {
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        testsupport::sendSome(fd_, request.data(), request.size());
    }
    bool handshakeAnswered() {
        if (answer_) return true;
        read();
        const std::size_t end = received_.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        answer_ = received_.substr(0, end + 4);
        received_.erase(0, end + 4);
        return true;
    }
    const std::string& answer() const { return *answer_; }
    // The next complete text frame's payload, if one has arrived.
    std::optional<std::string> nextFrame() {
        read();
        if (!answer_ || received_.size() < 2) return std::nullopt;
        const std::size_t len = static_cast<uint8_t>(received_[1]) & 0x7f;  // <= 125 here
        if (received_.size() < 2 + len) return std::nullopt;
        std::string payload = received_.substr(2, len);
        received_.erase(0, 2 + len);
        return payload;
    }

  private:
    void read() {
        char buf[4096];
        long n;
        while ((n = testsupport::receiveSome(fd_, buf, sizeof buf)) > 0)
            received_.append(buf, static_cast<std::size_t>(n));
    }
    testsupport::Fd fd_ = testsupport::kNoFd;
    std::string received_;
    std::optional<std::string> answer_;
};

// A tracker: one TUIO bundle per frame with exactly the given fingers down.
class Tracker {
  public:
    struct Finger {
        int32_t session;
        float x, y;
    };
    explicit Tracker(int port) : fd_(testsupport::openSocket(SOCK_DGRAM)) {
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(static_cast<u_short>(port));
    }
    ~Tracker() { testsupport::closeFd(fd_); }
    void frame(const std::vector<Finger>& fingers) {
        char buf[1024];
        osc::OutboundPacketStream p(buf, sizeof buf);
        p << osc::BeginBundleImmediate;
        p << osc::BeginMessage("/tuio/2Dcur") << "alive";
        for (const Finger& f : fingers) p << f.session;
        p << osc::EndMessage;
        for (const Finger& f : fingers)
            p << osc::BeginMessage("/tuio/2Dcur") << "set" << f.session << f.x << f.y << 0.0f
              << 0.0f << 0.0f << osc::EndMessage;
        p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << ++fseq_ << osc::EndMessage;
        p << osc::EndBundle;
        ::sendto(fd_, p.Data(), static_cast<int>(p.Size()), 0,
                 reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }

  private:
    sockaddr_in to_{};
    testsupport::Fd fd_;
    int32_t fseq_ = 0;
};

// The window on free ports, in automatic mode from its first tick.
class Win32WindowTick : public Win32Window {
  protected:
    void SetUp() override {}
    void start() {
        app.automaticMode = false;
        window_ = new Form1(::GetModuleHandleW(nullptr));
        wsPort = testsupport::freePort(SOCK_STREAM);
        tuioPort = testsupport::freePort(SOCK_DGRAM);
        ASSERT_GT(wsPort, 0);
        ASSERT_GT(tuioPort, 0);
        ::SetWindowTextW(control("server_port_textbox"), std::to_wstring(wsPort).c_str());
        ::SetWindowTextW(control("tuio_port_textbox"), std::to_wstring(tuioPort).c_str());
        app.automaticMode = true;
        window_->show(SW_SHOWNORMAL);
    }
    void TearDown() override {
        if (window_ != nullptr) Win32Window::TearDown();
        app.server.handshakeLimit = std::chrono::seconds(5);
    }

    // Runs the loop as pumpUntil does, but whenever timer1 is armed for a
    // later moment it is disarmed: only the sockets, the receive thread's
    // wake-up and the runs that follow a run at once may drive the window.
    template <class Condition>
    bool pumpWithoutTimedTicks(Condition done) {
        return pumpUntil([&] {
            const auto due = window_->tickDue();
            if (due && *due > TickSchedule::Clock::now()) window_->disarmTimedTick();
            return done();
        });
    }
    // Once the runs that follow a change have come, nothing is due at a
    // moment, and a few more rounds of the loop arm nothing either.
    bool settlesWithNoTimedTick() {
        if (!pumpUntil([&] { return !window_->tickDue(); })) return false;
        pump();
        return !window_->tickDue();
    }
    int countLines(const std::wstring& line) {
        const std::wstring log = window_->logText();
        int n = 0;
        for (std::size_t at = log.find(line); at != std::wstring::npos;
             at = log.find(line, at + line.size()))
            ++n;
        return n;
    }

    int wsPort = 0;
    int tuioPort = 0;
};

// The whole life of a page with no timed tick: listening, accepted on the
// listening socket's event, its handshake read on its own, TUIO connected
// for it, a touch delivered on the receive thread's wake-up, its close
// noticed, and the next page accepted.
TEST_F(Win32WindowTick, APageIsServedOnEventsAloneFromConnectToClose) {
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
            << window_->logText();
        ASSERT_NE(page.answer().find("101"), std::string::npos) << page.answer();
        ASSERT_TRUE(pumpWithoutTimedTicks([] { return app.tuioClientConnected(); }));
        EXPECT_EQ(text("status_label"), L"Active");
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
               text("status_label") == L"Listening";
    }));
    Page next;
    ASSERT_TRUE(next.connectTo(wsPort));
    next.sendHandshake(wsPort);
    ASSERT_TRUE(pumpWithoutTimedTicks([&] { return next.handshakeAnswered(); }));
}

// A client that connects and never sends its handshake makes no event: only
// the deadline's tick closes it, after which pages are served again.
TEST_F(Win32WindowTick, TheHandshakeDeadlineClosesASilentClient) {
    app.server.handshakeLimit = std::chrono::milliseconds(300);
    start();
    ASSERT_TRUE(pumpUntil([] { return app.server.state() == ServerSocket::listening; }));
    const std::wstring timedOut =
        L"Closing client: it did not complete the WebSocket handshake in time.";
    Page silent;
    ASSERT_TRUE(silent.connectTo(wsPort));
    ASSERT_TRUE(pumpUntil([] { return app.server.state() == ServerSocket::connected; }));
    ASSERT_TRUE(window_->tickDue().has_value()) << "the deadline is armed";
    ASSERT_TRUE(pumpUntil([&] { return countLines(timedOut) == 1; })) << window_->logText();
    ASSERT_TRUE(pumpUntil([&] { return text("status_label") == L"Listening"; }));
    EXPECT_EQ(app.server.state(), ServerSocket::listening);

    Page page;
    ASSERT_TRUE(page.connectTo(wsPort));
    page.sendHandshake(wsPort);
    ASSERT_TRUE(pumpUntil([&] { return text("status_label") == L"Active"; }));
    EXPECT_EQ(countLines(timedOut), 1);
}

// While the TUIO port is taken, automatic mode keeps trying for the open
// page, unseen after the first attempt; once the port is free it connects
// and touches flow. The page sends nothing meanwhile: the attempts are
// timer1's alone.
TEST_F(Win32WindowTick, AutomaticModeRetriesATakenTuioPortUntilItIsFree) {
    start();
    const testsupport::Fd taken = testsupport::openSocket(SOCK_DGRAM);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<u_short>(tuioPort));
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

    ASSERT_TRUE(pumpUntil([] { return app.server.state() == ServerSocket::listening; }));
    Page page;
    ASSERT_TRUE(page.connectTo(wsPort));
    page.sendHandshake(wsPort);
    ASSERT_TRUE(pumpUntil([&] { return page.handshakeAnswered(); }));
    ASSERT_TRUE(pumpUntil([] { return app.autoRetry.repeats >= 3; }));
    const std::wstring autoConnect = L"Automatic mode: web socket connected, auto-connect to TUIO";
    EXPECT_EQ(countLines(autoConnect), 1);
    EXPECT_FALSE(app.tuioClientConnected());

    testsupport::closeFd(taken);
    ASSERT_TRUE(pumpUntil([] { return app.tuioClientConnected(); }));
    EXPECT_EQ(countLines(autoConnect), 2);
    EXPECT_EQ(text("tuioStatusLabel"), L"Connected");
    Tracker tracker(tuioPort);
    tracker.frame({{9, 0.75f, 0.5f}});
    std::optional<std::string> frame;
    ASSERT_TRUE(pumpUntil([&] { return (frame = frame ? frame : page.nextFrame()).has_value(); }));
    EXPECT_EQ(*frame, "0,A,0.750000,0.500000");
    EXPECT_EQ(app.server.state(), ServerSocket::active);
}

}  // namespace

// The options of the command line, as the program applies them before the
// loop runs: the boxes' texts, and the switches as a click would set them.
TEST_F(Win32Window, TheCommandLineFillsTheBoxesAndSetsTheSwitches) {
    CommandLine options;
    options.wsPort = 4334;
    options.tuioPort = 4333;
    options.manual = true;
    options.logTraffic = true;
    window_->applyCommandLine(options);
    EXPECT_EQ(text("server_port_textbox"), L"4334");
    EXPECT_EQ(text("tuio_port_textbox"), L"4333");
    EXPECT_FALSE(checked("automatic_check_box"));
    EXPECT_TRUE(checked("log_traffic_check_box"));
    EXPECT_TRUE(app.logTraffic.load());
    // A switch already as asked runs no handler again.
    window_->applyCommandLine(options);
    EXPECT_TRUE(pumpUntil([&] {
        return logEndsWith(L"\r\nAutomatic mode disabled, use buttons to control sockets.");
    })) << window_->logText();
    const std::wstring log = window_->logText();
    EXPECT_EQ(log.find(L"Automatic mode disabled"), log.rfind(L"Automatic mode disabled"));
    t_changeLogTraffic(false);
}

// The log's copy on standard output (here a pipe): each line of the log as
// it goes in, one line each.
TEST_F(Win32Window, TheLogIsCopiedLineByLine) {
    ASSERT_TRUE(::CreatePipe(&pipeRead_, &pipeWrite_, nullptr, 1 << 16));
    window_->mirrorLogTo(pipeWrite_);
    window_->msgTxt("first line");
    window_->appendLogText(", continued");
    window_->msgTxt("second line");
    std::string out;
    EXPECT_TRUE(pumpUntil([&] {
        DWORD available = 0;
        if (::PeekNamedPipe(pipeRead_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (::ReadFile(pipeRead_, &chunk[0], available, &got, nullptr))
                out.append(chunk, 0, got);
        }
        return out == "first line, continued\nsecond line\n";
    })) << out;
}
