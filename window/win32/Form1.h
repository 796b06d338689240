// Form1 on plain Win32: the program's one window on Windows.
//
// The same window as the Qt one, built from the same control tables
// (window/control_tables.h) in one loop: the basic view's panel lies in front
// of the configuration controls and hides them, the advanced view hides the
// panel. Its logic is FormLogic's (window/form_logic.h), written once for
// both views; here is what only Win32 can do: the controls, their messages
// wired to FormLogic's handlers, the tray icon, and the loop.
//
// Everything here runs on the user-interface thread. The message loop that
// drives the service tick is in run(): it waits for window messages and for
// what the tick's adapter (window/win32/tick_loop.h) watches at once: the
// receive thread's wake-up, the server's sockets and timer1. The browser
// watcher counts on a thread of its own.
#pragma once

// Before windows.h, which would bring the old socket header otherwise.
#include <windows.h>
#include <winsock2.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tick_schedule.h"
#include "window/control_tables.h"
#include "window/form_logic.h"
#include "window/tick_runner.h"
#include "window/tray_menu.h"
#include "window/win32/tick_loop.h"

class Form1 : public FormLogic {
  public:
    explicit Form1(HINSTANCE instance);
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Runs the load handler and shows the window (nCmdShow as WinMain got it).
    void show(int showCommand);
    // From now on every log line is also written to out, waiting for it,
    // starting with what the log already holds: for tests, which read it.
    // The program copies its log with copyLogToStandardOutput().
    void mirrorLogTo(HANDLE out);
    // The message loop with the service tick, until the window is closed.
    // Returns the exit code WM_QUIT carries.
    int run();
    // One round of the loop without waiting: handles the messages, the
    // wake-up and the timer that are due. False once the window has closed.
    // For tests, which drive the window step by step.
    bool runPending();

    // Shows the window as a later start on its ports asks (its copy claim,
    // window/win32/copy_claim.h, sends the message): restored from the tray
    // or from minimised, in front, with a line in the log.
    void bringToFront();
    // What the tray menu's item does, as when the user picks it.
    void trayCommand(tray_menu::Command command);
    // The tray menu's item ids, as its WM_COMMAND carries them.
    static constexpr WORD kTrayMenuFirstId = 0x7100;
    // The tray menu's "Open log folder", after its fixed items, shown with a
    // log file only.
    static constexpr WORD kOpenLogFolderId = kTrayMenuFirstId + tray_menu::kItemCount;

    // For tests and the screenshot script.
    HWND handle() const { return myWindow; }
    HWND control(const char* name) const;
    // The DPI the window is laid out for, and the one its fonts are made
    // for (smaller where the screen is too small).
    int dpi() const { return myDpi; }
    // The launcher picture's size in pixels; 0 before it is made.
    int launcherImageSize() const { return myLauncherImageSize; }
    int fontDpi() const { return myFontDpi; }
    // The log's whole text, with what is still waiting to go in.
    std::wstring logText() const;
    // A status label's background; CLR_INVALID for a control that is none.
    COLORREF statusColor(const char* name) const;
    bool trayIconShown() const { return myTrayIconShown; }
    // The icon's number among this window's notification-area icons.
    static constexpr UINT kTrayIconId = 1;
    const std::wstring& trayToolTip() const { return myToolTip; }
    // The moment timer1 is armed for; none while only an event can run the
    // tick. For tests, which may also disarm it, so that only the sockets,
    // the wake-up and the user's commands run ticks.
    std::optional<TickSchedule::Clock::time_point> tickDue() const { return myTickLoop.due(); }
    void disarmTimedTick() { myTickLoop.disarmTimedTick(); }

  private:
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK panelProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK forceSendProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The window's fonts at dpi, and the scale of the design's units to
    // pixels that follows from them.
    void createFonts(int dpi);
    // The window's size for a screen of dpi (at the rectangle Windows
    // suggests, when it does), fitted into that screen's work area.
    void sizeForDpi(int dpi, const RECT* suggested);
    // Moved to a screen of another scale (WM_DPICHANGED): fonts, every
    // control's place and the launcher's picture made anew for it.
    void dpiChanged(int dpi, const RECT& suggested);
    void keepInWorkArea();
    void buildFromTables();
    HWND createControl(const window_tables::Control& row, HWND parent);
    void placeControl(const window_tables::Control& row, HWND w);
    void bindControls();
    void loadLauncherImage();
    // A control the logic names; one the tables lack is their fault.
    HWND controlNamed(const char* name) const;

    // What FormLogic asks of the toolkit.
    void showLabelText(const char* label, const std::u16string& text) override;
    void paintLabel(const char* label, const StatusColour& colour) override;
    void setControlText(const char* control, const std::u16string& text) override;
    std::string boxText(const char* box) override;
    void enableControl(const char* control, bool enabled) override;
    bool isChecked(const char* checkBox) override;
    void setChecked(const char* checkBox, bool checked) override;
    bool panelShown(const char* panel) override;
    void showPanel(const char* panel, bool shown) override;
    void showControl(const char* control, bool shown) override;
    void setTrayToolTip(const std::u16string& text) override;
    bool windowMinimised() override;
    bool showTrayIcon() override;
    void showBalloon(const std::u16string& title, const std::u16string& text) override;
    bool askForLogFlush() override;
    std::u16string logBoxText() override;

    // Event handlers that only the toolkit has.
    void appResize(WPARAM sizeType);
    void trayIconClicked();
    // The tray icon's menu, at the cursor, after a right-click on the icon.
    void showTrayMenu();
    // What the destructor releases; also after a constructor that failed
    // part of the way.
    void release();
    void create(HINSTANCE instance);
    void onCommand(HWND from, WORD code);
    void onLinkClicked(HWND from);
    bool forceSendKeyDown(WPARAM key);
    bool forceSendKeyUp(WPARAM key);
    // Keyboard focus to the next (or previous) control in the tables' order.
    void moveFocus(bool forward);
    void flushLog();
    void setAutoText(HWND w, const std::wstring& text);

    // Shows or removes the notification-area icon; false if the desktop has
    // no notification area.
    bool showTrayIcon(bool shown);
    // The notification area has been made anew (Explorer restarted): the
    // icon it held is gone, and is added again.
    void notificationAreaCreated();

    HINSTANCE myInstance;
    HWND myWindow = nullptr;
    HFONT myFont = nullptr;
    HFONT myCaptionFont = nullptr;
    HICON myIconLarge = nullptr;
    HICON myIconSmall = nullptr;
    HICON myLauncherImage = nullptr;
    int myLauncherImageSize = 0;
    HBRUSH myControlBrush = nullptr;
    double mySx = 1.0, mySy = 1.0;
    // The screen's DPI, and the one the fonts are made for (smaller where
    // the screen's work area is too small for the window at its DPI).
    int myDpi = 96;
    int myFontDpi = 96;
    // Fonts replaced by a change of DPI, deleted once no control uses them.
    HFONT myOldFonts[2] = {nullptr, nullptr};
    bool myHandlersAttached = false;
    bool myClosed = false;
    bool myReleasing = false;

    // timer1, the sockets' events and the wake-up, which the loop waits
    // on beside the messages (window/win32/tick_loop.h);
    // chrome_check_timer's clock runs on the watcher's counting thread
    // (FormLogic::startChromeCount). A window timer keeps the tick going
    // while a system loop (moving the window, a menu) holds the thread, only
    // as long as one does.
    TickLoop myTickLoop{ticks()};
    int myModalLoops = 0;

    NOTIFYICONDATAW myTray{};
    bool myTrayIconShown = false;
    // "TaskbarCreated", which Explorer sends every top-level window when it
    // has made the notification area anew.
    UINT myTaskbarCreated = 0;
    std::wstring myToolTip;

    bool myFlushPosted = false;
    DWORD myLastFlush = 0;

    std::map<std::string, HWND> myControls;
    std::map<HWND, COLORREF> myStatusColors;
    std::map<HWND, HBRUSH> myStatusBrushes;
    std::vector<HWND> myTabOrder;

    // The controls, one field each.
    HWND advancedButton = nullptr;
    HWND chromeLocationLabel = nullptr;
    HWND control_hide_panel = nullptr;
    HWND automatic_check_box = nullptr;
    HWND log_traffic_check_box = nullptr;
    HWND status_label = nullptr;
    HWND textBox1 = nullptr;
    HWND close_server_button = nullptr;
    HWND listen_button = nullptr;
    HWND messageArea = nullptr;
    HWND panel1 = nullptr;
    HWND server_port_textbox = nullptr;
    HWND tuioStatusLabel = nullptr;
    HWND disconnect_button = nullptr;
    HWND connect_button = nullptr;
    HWND tuio_port_textbox = nullptr;
    HWND linkLabel1 = nullptr;
    HWND troubleshooting_link_label = nullptr;
    HWND basic_mode_tuio_status = nullptr;
    HWND basic_mode_websock_status = nullptr;
    HWND chromeLaunchButton = nullptr;
};
