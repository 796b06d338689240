// Form1 without a toolkit: the window's logic with no window at all, for a
// machine without a display and for --headless, on Linux and on Windows.
//
// Everything the window does is FormLogic's (window/form_logic.h); here its
// controls are plain values (their texts, states and the panel, from the
// control tables), nothing is drawn, and the message log lives only in its
// copy on standard output: the log's box keeps nothing, so the log costs no
// memory however long the program runs. The event loop waits for the
// sockets and wake-ups the tick's schedule names, the browser watcher's
// counts and the requests to end, with the schedule's moment as its
// timeout: a plain poll() on Linux (console_loop_posix.cpp), on Windows a
// wait on the same handles the window's loop waits on (window/win32/
// tick_loop.h) and on the thread's messages, with no window
// (console_loop_windows.cpp). No toolkit library is loaded. Everything runs
// on the thread that calls run().
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "platform/wakeup.h"
#include "window/form_logic.h"
#ifdef _WIN32
#include "window/win32/tick_loop.h"
#endif

class ConsoleWindow : public FormLogic {
  public:
    ConsoleWindow();
    ~ConsoleWindow() override;
    ConsoleWindow(const ConsoleWindow&) = delete;
    ConsoleWindow& operator=(const ConsoleWindow&) = delete;

    // The load handler, as showing a window would run it.
    void load() { loadOnce(); }
    // Runs the loop until the program is asked to end, as closing the
    // window ends a window's: on Linux by SIGTERM, SIGINT or SIGHUP; on
    // Windows by Ctrl+C, Ctrl+Break, the console closing, logoff or shutdown
    // (when it has a console), or WM_QUIT or WM_CLOSE posted to its thread
    // (as service wrappers end a program without a window).
    void run();

    // A control's text and state, as the window would show them.
    std::string controlText(const char* control) const;
    bool controlEnabled(const char* control) const;

  private:
    struct Control {
        std::u16string text;
        bool enabled = true;
        bool checked = false;
        bool shown = true;
    };
    Control& control(const char* name);
    const Control& control(const char* name) const;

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

    // One wait of the loop and what it found; false once the program is to end.
    bool turn();
    void flushLog();
    void takeCounts();

    std::map<std::string, Control> myControls;
    std::u16string myInitialLog;
    bool myLogFlushed = false;
    bool myFlushAsked = false;
#ifdef _WIN32
    // The window's adapter from the tick's schedule to handles to wait on.
    TickLoop myTickLoop{ticks()};
#else
    // The tick's schedule as the last run left it, for poll().
    struct Plan : TickRunner::Loop {
        TickSchedule::Plan now;
        void follow(const TickSchedule::Plan& plan, bool) override { now = plan; }
        void stop() {}
    } myTickLoop;
#endif
    platform::TerminationRequests myEndRequests;
    // The browser watcher's counts, handed over from its counting thread.
    platform::Wakeup myCounted;
    std::mutex myCountsMutex;
    std::vector<int32_t> myCounts;
};
