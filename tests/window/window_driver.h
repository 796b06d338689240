// The window scenarios that both views share are written once
// (window_scenarios_test.cpp) and run against each view through a driver:
// the real window, read and clicked through its own controls, its loop
// pumped until a condition holds. Each view's test program defines
// makeWindowDriver (qt/qt_window_driver.cpp, win32/win32_window_driver.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "window/form_logic.h"

class WindowDriver {
  public:
    virtual ~WindowDriver() = default;

    // The window, made but not yet shown.
    virtual FormLogic& window() = 0;
    // Shows it, which runs the load handler.
    virtual void show() = 0;

    // A control's text, as UTF-8.
    virtual std::string text(const char* control) = 0;
    // Types into a box (replacing its text).
    virtual void setText(const char* box, const std::string& text) = 0;
    // Clicks a button or a check box, as the user does.
    virtual void click(const char* control) = 0;
    virtual bool checked(const char* checkBox) = 0;
    virtual bool enabled(const char* control) = 0;
    // Whether the control is on screen: it and every panel it lies in shown.
    virtual bool shown(const char* control) = 0;

    // A key pressed and released as the user does, on the control that has
    // the keyboard focus (the window when none has), and whatever the
    // window does with it done.
    enum class Key { tab, space };
    virtual void press(Key key) = 0;
    // The name (as in the control tables) of the control with the keyboard
    // focus; empty when none has it.
    virtual std::string focused() = 0;

    // One round of the window's loop: what is due runs, waiting briefly.
    virtual void pumpOnce() = 0;
    // Whether timer1 is armed at all, and stopping it if it is armed for a
    // later moment (a run at once stays).
    virtual bool timedTickArmed() = 0;
    virtual void disarmLaterTick() = 0;

    // The log's lines, with what is still waiting to go in.
    virtual std::vector<std::string> logLines() = 0;
    // The lines the log's box itself shows.
    virtual std::vector<std::string> shownLogLines() = 0;
    // The box's length in its own characters (a line break may count one or
    // two) and whether its caret is at the end.
    virtual std::size_t logCharacters() = 0;
    virtual bool logCaretAtEnd() = 0;
    // Sets the box's whole text, as typing would.
    virtual void resetLog(const std::string& text) = 0;
    // Lets the window put what is waiting into the box, as it does when its
    // loop next comes back; only that, no tick.
    virtual void flushLog() = 0;

    // The window's state as the user changes it: minimised (also when that
    // put it in the tray), and closed.
    virtual void minimise() = 0;
    virtual bool minimised() = 0;
    virtual bool closed() = 0;
    // The tray icon, as the user uses it: a click on it, and an item of its
    // menu (window/tray_menu.h) chosen by its text.
    virtual void clickTrayIcon() = 0;
    virtual void chooseTrayItem(const char* text) = 0;

    // From now on the log is copied to a stream of the driver's (as the
    // program copies it to standard output), and what was written so far.
    virtual void startLogCopy() = 0;
    virtual std::string logCopy() = 0;
};

std::unique_ptr<WindowDriver> makeWindowDriver();
