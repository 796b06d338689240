// The Win32 window, real, on Wine's display: built from the control tables,
// its log, status labels, views and commands, driven through its controls'
// own messages and its message loop.
#include "window/win32/Form1.h"

#include <gtest/gtest.h>

#include <string>

#include "core/AppContainer.h"
#include "core/control.h"
#include "free_port.h"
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
