// Form1 on plain Win32: the program's one window on Windows.
//
// The same window as the Qt one, built from the same control tables
// (window/control_tables.h) in one loop: the basic view's panel lies in front
// of the configuration controls and hides them, the advanced view hides the
// panel. The handlers call the same control operations of the core, and the
// window implements the same window operations the core reports through.
//
// Everything here runs on the user-interface thread. The message loop that
// drives the service tick is in run(): it waits for window messages, the
// receive thread's wake-up, the server's sockets (through WSAEventSelect) and
// a waitable timer at once, and runs the tick when core/tick_schedule.h says
// so. The browser watcher counts on a thread of its own.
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
#include "core/window_ops.h"
#include "window/chrome_launcher.h"
#include "window/control_tables.h"
#include "window/win32/command_line.h"
#include "window/win32/log_mirror.h"

class BackgroundCount;

class Form1 : public WindowOperations, public ChromeLauncherView {
  public:
    explicit Form1(HINSTANCE instance);
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Runs the load handler and shows the window (nCmdShow as WinMain got it).
    void show(int showCommand);
    // What the command line asks for, before the window loads: the port
    // boxes' texts, automatic mode off, traffic logging on.
    void applyCommandLine(const CommandLine& options);
    // Runs the load handler without showing the window (--headless).
    void loadWithoutShowing();
    // From now on every log line is also written to out (standard output).
    void mirrorLogTo(HANDLE out);
    // The message loop with the service tick, until the window is closed.
    // Returns the exit code WM_QUIT carries.
    int run();
    // One round of the loop without waiting: handles the messages, the
    // wake-up and the timer that are due. False once the window has closed.
    // For tests, which drive the window step by step.
    bool runPending();

    // What the core calls (through WindowOperations).
    void msgTxt(const char* msg) override;
    void setStatusLabel(const char* lab, int32_t colorCode) override;
    void setTuioLabel(const char* lab, int32_t colorCode) override;
    void modifyListenButton(bool flag) override;
    void modifyCloseServerButton(bool flag) override;
    void modifyConnectTuioButton(bool flag) override;
    void fake_listenButtonClick() override;
    void fake_connect_to_tuio_button_click() override;

    // Sets the tray icon's tooltip; while the window is minimised also shows
    // msg in a balloon.
    void updateNotifyIconText(const std::wstring& msg);

    // What the browser launcher calls (through ChromeLauncherView).
    void appendLogText(const std::string& text) override;
    void setLaunchButtonEnabled(bool enabled) override;
    void setChromeLocationText(const std::string& path) override;

    // For tests and the screenshot script.
    HWND handle() const { return myWindow; }
    HWND control(const char* name) const;
    // The log's whole text, with what is still waiting to go in.
    std::wstring logText() const;
    // A status label's background; CLR_INVALID for a control that is none.
    COLORREF statusColor(const char* name) const;
    bool trayIconShown() const { return myTrayIconShown; }
    const std::wstring& trayToolTip() const { return myToolTip; }
    // The moment timer1 is armed for; none while only an event can run the
    // tick. For tests, which may also disarm it, so that only the sockets,
    // the wake-up and the user's commands run ticks.
    std::optional<TickSchedule::Clock::time_point> tickDue() const { return myDue; }
    void disarmTimedTick();

  private:
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK panelProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK forceSendProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void createFonts();
    void buildFromTables();
    HWND createControl(const window_tables::Control& row, HWND parent);
    void placeControl(const window_tables::Control& row, HWND w);
    void bindControls();
    void loadLauncherImage();

    // Event handlers.
    void Form1_Load();
    void chrome_check_timer_tick();
    void appResize(WPARAM sizeType);
    void trayIconClicked();
    void onCommand(HWND from, WORD code);
    void onLinkClicked(HWND from);
    void listenButtonClick();
    void closeServerButtonClick();
    void connect_to_tuio_button_click();
    void discoTuioButtonClick();
    void logTUIOTraffic(bool checked);
    void autoModeCheckChange(bool checked);
    bool forceSendKeyDown(WPARAM key);
    bool forceSendKeyUp(WPARAM key);
    void advancedButton_Click();
    // Keyboard focus to the next (or previous) control in the tables' order.
    void moveFocus(bool forward);

    void listenCommand();
    void connectTuioCommand();
    bool readPort(HWND box, const char* badPortFormat, int32_t& port);

    // The message log: text is collected and put in once the loop is back.
    void enterLog(const std::wstring& text);
    void flushLog();
    void trimLog();
    void showStatus(HWND advanced, HWND basic, const std::wstring& text, int32_t colorCode);
    void setAutoText(HWND w, const std::wstring& text);

    // The service tick. runTick runs it once, woken by `by`; follow watches
    // the sockets and arms timer1 as the schedule's plan says; commandRan
    // follows a command of the user's with a tick soon. serviceEvents runs
    // the tick if one of its handles is signalled or its moment has come.
    void runTick(TickSchedule::Wake by);
    void follow(const TickSchedule::Plan& plan);
    void commandRan();
    void serviceEvents();
    // The handles the loop waits on, with what each one wakes; their count.
    DWORD tickHandles(HANDLE* handles, TickSchedule::Wake* wakes) const;
    void armTimer1();
    void unwatchSockets();
    // Shows or removes the notification-area icon; false if the desktop has
    // no notification area.
    bool showTrayIcon(bool shown);
    void showBalloonTip(const std::wstring& title, const std::wstring& text);

    HINSTANCE myInstance;
    HWND myWindow = nullptr;
    HFONT myFont = nullptr;
    HFONT myCaptionFont = nullptr;
    HICON myIconLarge = nullptr;
    HICON myIconSmall = nullptr;
    HICON myLauncherImage = nullptr;
    HBRUSH myControlBrush = nullptr;
    double mySx = 1.0, mySy = 1.0;
    bool myHandlersAttached = false;
    bool myLoaded = false;
    bool myClosed = false;
    bool myReleasing = false;
    bool myInTick = false;

    ChromeLauncher launcher{*this};

    // timer1: a waitable timer the loop waits on, armed single-shot for
    // myDue; chrome_check_timer: a window timer. A second window timer keeps
    // the tick going while a system loop (moving the window, a menu) holds
    // the thread, only as long as one does.
    HANDLE timer1 = nullptr;
    std::optional<TickSchedule::Clock::time_point> myDue;
    bool myTimer1Armed = false;
    bool myFinePeriod = false;
    bool myTicking = false;  // from the load handler until the window goes
    int myModalLoops = 0;
    TickSchedule mySchedule;
    // Signalled by Winsock for the listening socket (FD_ACCEPT) and the
    // client socket (FD_READ, FD_CLOSE); the sockets they are selected for.
    HANDLE myListenReady = nullptr;
    HANDLE myClientReady = nullptr;
    platform::net::Socket myListenWatched = platform::net::kNoSocket;
    platform::net::Socket myClientWatched = platform::net::kNoSocket;
    TickSchedule::Clock::time_point myClientAcceptedAt{};

    // The watcher's process count, taken on a thread of its own.
    std::unique_ptr<BackgroundCount> myChromeCount;

    NOTIFYICONDATAW myTray{};
    bool myTrayIconShown = false;
    std::wstring myToolTip;

    std::wstring myPendingLog;
    std::unique_ptr<LogMirror> myMirror;
    bool myPendingLogCut = false;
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
