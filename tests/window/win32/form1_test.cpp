// The Win32 window, real, on Wine's display: built from the control tables,
// its log, status labels, views and commands, driven through its controls'
// own messages and its message loop.
#include "window/win32/Form1.h"

#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AppContainer.h"
#include "core/control.h"
#include "free_port.h"
#include "test_socket.h"
#include "websocket/server_log.h"
#include "window/single_copy.h"
#include "window/win32/copy_claim.h"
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
    // Scaled to the font in use, the window's layout still fits: nothing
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

// Whether the notification area holds the window's icon: only an icon it
// has can be changed.
bool notificationAreaHasIcon(HWND w) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = w;
    icon.uID = Form1::kTrayIconId;
    icon.uFlags = NIF_TIP;
    std::wcscpy(icon.szTip, L"RARE Rerirudez Idazuvazir");
    return ::Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
}

TEST_F(Win32Window, TheIconComesBackWhenExplorerMakesTheNotificationAreaAnew) {
    HWND w = window_->handle();
    const UINT taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbarCreated, 0u);

    // Shown, the window has no icon, and the message adds none.
    ::PostMessageW(w, taskbarCreated, 0, 0);
    pump();
    EXPECT_FALSE(window_->trayIconShown());
    EXPECT_FALSE(notificationAreaHasIcon(w));

    ::ShowWindow(w, SW_MINIMIZE);
    pump();
    if (!window_->trayIconShown()) GTEST_SKIP() << "the desktop has no notification area";
    ASSERT_TRUE(notificationAreaHasIcon(w));

    // Explorer restarts: its new notification area has lost the icon, and it
    // tells every top-level window.
    NOTIFYICONDATAW lost{};
    lost.cbSize = sizeof lost;
    lost.hWnd = w;
    lost.uID = Form1::kTrayIconId;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &lost));
    ASSERT_FALSE(notificationAreaHasIcon(w));
    ::PostMessageW(w, taskbarCreated, 0, 0);
    EXPECT_TRUE(pumpUntil([&] { return notificationAreaHasIcon(w); }));
    EXPECT_TRUE(window_->trayIconShown());
    EXPECT_FALSE(::IsWindowVisible(w)) << "the window stays in the notification area";

    // Sent while the icon was kept (Windows does so when the scaling
    // changes): still one icon, still the window's way back.
    ::PostMessageW(w, taskbarCreated, 0, 0);
    pump();
    EXPECT_TRUE(notificationAreaHasIcon(w));
    ::SendMessageW(w, WM_APP + 1, Form1::kTrayIconId, WM_LBUTTONDBLCLK);
    pump();
    EXPECT_TRUE(::IsWindowVisible(w));
    EXPECT_FALSE(window_->trayIconShown());
    EXPECT_FALSE(notificationAreaHasIcon(w));
}

}  // namespace

namespace {

RECT placeIn(HWND w) {
    RECT r{};
    ::GetWindowRect(w, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The average width of a letter in a control's font: the window scales the
// design's places by it (6 pixels in the design's font), which follows the
// DPI only as closely as the font's sizes do.
double cellWidth(HWND w) {
    HDC dc = ::GetDC(w);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(w, WM_GETFONT, 0, 0)));
    const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, letters, 52, &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(w, dc);
    return extent.cx / 52.0;
}

LONG fontHeight(HWND w) {
    LOGFONTW lf{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(w, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
}

}  // namespace

// Moved to a screen of another scale, the window lays itself out again: the
// fonts, every control's place and the launcher's picture follow the new
// DPI, back at the first one everything is where it was, and on a screen
// too small for the window at its DPI it still fits the work area. Whatever
// DPI the machine starts at: at 192 on this 1280 x 800 screen the window is
// already made as small as it takes to fit (its fonts below 192), and has no
// room to grow.
TEST_F(Win32Window, AChangeOfDpiLaysTheWindowOutAgainInsideTheWorkArea) {
    const int first = window_->dpi();
    // What the window is laid out for at the start: the screen's DPI, or
    // less where the work area is too small for that.
    const int firstFont = window_->fontDpi();
    EXPECT_LE(firstFont, first);
    const char* const names[] = {"listen_button",      "messageArea", "server_port_textbox",
                                 "chromeLaunchButton", "panel1",      "tuio_port_textbox"};
    std::vector<RECT> before;
    for (const char* name : names) before.push_back(placeIn(control(name)));
    const LONG fontBefore = fontHeight(control("listen_button"));
    const double cellBefore = cellWidth(control("listen_button"));
    RECT outerBefore{};
    ::GetWindowRect(window_->handle(), &outerBefore);
    // 48 pixels at 96 DPI, as many more as the fonts' DPI asks.
    auto imageSizeAt = [](int fontDpi) { return int(std::lround(48.0 * fontDpi / 96.0)); };
    EXPECT_EQ(window_->launcherImageSize(), imageSizeAt(firstFont));

    auto changeTo = [this](int dpi) {
        RECT suggested{};
        ::GetWindowRect(window_->handle(), &suggested);
        ::SendMessageW(window_->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                       reinterpret_cast<LPARAM>(&suggested));
        pump();
    };

    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Half as large again where the work area (1280 x 800 here) has room
    // for the window at that scale; where it has none, a third smaller than
    // the fonts' DPI, at which it fits whatever the screen.
    const bool roomToGrow =
        (outerBefore.right - outerBefore.left) * 8 <= (work.right - work.left) * 5 &&
        (outerBefore.bottom - outerBefore.top) * 8 <= (work.bottom - work.top) * 5;
    const int other = roomToGrow ? first * 3 / 2 : firstFont * 2 / 3;
    changeTo(other);
    EXPECT_EQ(window_->dpi(), other);
    RECT outer{};
    ::GetWindowRect(window_->handle(), &outer);
    // Larger, unless the work area holds no more.
    const bool fitted = window_->fontDpi() < other;
    EXPECT_LE(outer.right - outer.left, work.right - work.left);
    if (roomToGrow) {
        EXPECT_GT(window_->fontDpi(), firstFont);
        EXPECT_GT(fontHeight(control("listen_button")), fontBefore);
        EXPECT_GT(outer.right - outer.left, outerBefore.right - outerBefore.left);
    } else {
        EXPECT_EQ(window_->fontDpi(), other);
        EXPECT_LT(fontHeight(control("listen_button")), fontBefore);
        EXPECT_LT(outer.right - outer.left, outerBefore.right - outerBefore.left);
    }
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const RECT now = placeIn(control(names[i]));
        // The table's places at the new font's scale, within a pixel or two
        // of rounding.
        const double scale = cellWidth(control("listen_button")) / cellBefore;
        EXPECT_NEAR(now.left, before[i].left * scale, 3 + before[i].left * 0.1 * fitted)
            << names[i];
        if (roomToGrow)
            EXPECT_GT(now.right - now.left, before[i].right - before[i].left) << names[i];
        else
            EXPECT_LT(now.right - now.left, before[i].right - before[i].left) << names[i];
    }
    EXPECT_EQ(window_->launcherImageSize(), (48 * window_->fontDpi() + 48) / 96);

    // A screen far too small for the window at its DPI: the work area
    // still holds it whole.
    changeTo(first * 4);
    ::GetWindowRect(window_->handle(), &outer);
    EXPECT_LE(outer.right - outer.left, work.right - work.left);
    EXPECT_LE(outer.bottom - outer.top, work.bottom - work.top);
    EXPECT_GE(outer.left, work.left);
    EXPECT_GE(outer.top, work.top);

    // Back where it started: everything as it was.
    changeTo(first);
    EXPECT_EQ(window_->fontDpi(), firstFont);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const RECT now = placeIn(control(names[i]));
        EXPECT_EQ(now.left, before[i].left) << names[i];
        EXPECT_EQ(now.top, before[i].top) << names[i];
        EXPECT_EQ(now.right, before[i].right) << names[i];
        EXPECT_EQ(now.bottom, before[i].bottom) << names[i];
    }
    EXPECT_EQ(fontHeight(control("listen_button")), fontBefore);
    EXPECT_EQ(window_->launcherImageSize(), imageSizeAt(firstFont));
    ::GetWindowRect(window_->handle(), &outer);
    EXPECT_EQ(outer.right - outer.left, outerBefore.right - outerBefore.left);
    EXPECT_EQ(outer.bottom - outer.top, outerBefore.bottom - outerBefore.top);
}

// One window per pair of ports: a later claim on the pair finds the window
// that announced itself and brings it back from minimised, with a line in
// its log; a claim on another pair is free, and a released one too.
TEST_F(Win32Window, ALaterStartOnTheSamePortsBringsThisWindowToTheFront) {
    const std::string name = "quorvel-test-" + std::to_string(::GetCurrentProcessId());
    auto first = std::make_unique<CopyClaim>(name);
    ASSERT_TRUE(first->held());
    first->announce(window_->handle());
    EXPECT_TRUE(CopyClaim(name + "-other").held());

    ::ShowWindow(window_->handle(), SW_MINIMIZE);
    pump();
    {
        // The later start, which ends once it has asked.
        CopyClaim later(name);
        ASSERT_TRUE(later.heldByAnother());
        // Sent to a window of this thread, the message is handled at once.
        EXPECT_TRUE(later.askToShow(std::chrono::seconds(10)));
    }
    pump();
    EXPECT_FALSE(::IsIconic(window_->handle()));
    EXPECT_TRUE(::IsWindowVisible(window_->handle()));
    EXPECT_TRUE(pumpUntil([&] {
        return logEndsWith(L"\r\n" + win32_text::fromBytes(single_copy::kBroughtToFront));
    }));

    first.reset();
    EXPECT_TRUE(CopyClaim(name).held());
}

// A window that cannot be made throws with the reason, and leaves nothing
// behind: no one-window pointer to a window that never was, and the next
// window is made and runs as ever.
TEST(Win32WindowStart, AFailedConstructionThrowsItsReasonAndLeavesNothingBehind) {
    app.automaticMode = false;
    // A window class of the window's name that refuses to make windows
    // (as a system out of window handles would): the window cannot be made.
    WNDCLASSEXW refusing{};
    refusing.cbSize = sizeof refusing;
    refusing.lpfnWndProc = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return message == WM_NCCREATE ? FALSE : ::DefWindowProcW(w, message, wParam, lParam);
    };
    refusing.hInstance = ::GetModuleHandleW(nullptr);
    refusing.lpszClassName = L"Form1";
    ASSERT_NE(::RegisterClassExW(&refusing), 0);
    std::string reason;
    try {
        Form1 broken(::GetModuleHandleW(nullptr));
    } catch (const std::exception& e) {
        reason = e.what();
    }
    ::UnregisterClassW(L"Form1", ::GetModuleHandleW(nullptr));
    EXPECT_EQ(reason.rfind("the window could not be created (error ", 0), 0u) << reason;
    EXPECT_EQ(Form1Instance::theInstance(), nullptr);
    {
        Form1 window(::GetModuleHandleW(nullptr));
        EXPECT_EQ(Form1Instance::theInstance(), &window);
        window.show(SW_SHOWNORMAL);
        for (int i = 0; i < 5; ++i) window.runPending();
        EXPECT_NE(window.logText().find(L"main form loaded"), std::wstring::npos);
    }
    EXPECT_EQ(Form1Instance::theInstance(), nullptr);
    app.automaticMode = true;
}
