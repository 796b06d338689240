// The window's logic, written once for every view: everything Form1 does
// that needs no toolkit.
//
// It carries out the window operations the core calls (the message log, the
// two pairs of status labels and their colours, the three buttons the core
// enables, the tray text, the two automatic-mode commands), the browser
// launcher's view, the handlers of the user's commands, the view switch,
// applying the command line, the load handler and the browser watcher's
// tick. Each view (window/qt, window/win32) derives its Form1 from it and
// gives it what only a toolkit can do: the primitives below, on controls
// named as in the control tables. Everything runs on the user-interface
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/window_ops.h"
#include "window/background_count.h"
#include "window/chrome_launcher.h"
#include "window/command_line.h"
#include "window/message_log.h"
#include "window/tick_runner.h"

// The background of a status label for a colour code: the normal control
// background, or a named colour.
struct StatusColour {
    bool control;  // the toolkit's normal background; r, g, b unused
    uint8_t r, g, b;
};
// Nothing for a code outside 0..3. "Green" is the named green (0, 128, 0).
std::optional<StatusColour> statusColour(int32_t colorCode);

class FormLogic : public WindowOperations, public ChromeLauncherView {
  public:
    ~FormLogic() override;
    FormLogic(const FormLogic&) = delete;
    FormLogic& operator=(const FormLogic&) = delete;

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
    void updateNotifyIconText(const char* msg);

    // What the browser launcher calls (through ChromeLauncherView).
    void appendLogText(const std::string& text) override;
    void setLaunchButtonEnabled(bool enabled) override;
    void setChromeLocationText(const std::string& path) override;

    // Start-up settings from the command line, given before the window loads:
    // the port boxes' texts and the two switches, set as the user would set
    // them (so switching automatic mode off logs its line), and where the
    // server listens and whom it serves.
    void applyCommandLine(const CommandLine& options);
    // Runs the load handler of a window that is never shown (headless): the
    // service tick starts and every control keeps its state, unseen. The log
    // then says that TUIO waits for a page, which no window shows here.
    void loadWithoutShowing();
    // That line alone, for a window shown where no one sees it (no display).
    void sayTuioWaitsForPage();
    // From now on every line of the message log is also written to the
    // process's standard output (platform/output.h), starting with what the
    // log already holds.
    void copyLogToStandardOutput();
    // The file the log is also appended to (--log-file), as given; empty
    // without one, or when it could not be opened.
    const std::string& logFilePath() const { return myLogFile; }
    // Opens the folder that holds the log file in the desktop's file
    // manager ("Open log folder" in the tray menu); nothing without one.
    void openLogFolder();

  protected:
    FormLogic();

    // --- what only a toolkit can do ---------------------------------------
    // A label's text; an auto-sized label keeps its corner and takes the
    // size of its new text.
    virtual void showLabelText(const char* label, const std::u16string& text) = 0;
    virtual void paintLabel(const char* label, const StatusColour& colour) = 0;
    // A box's or a button's text.
    virtual void setControlText(const char* control, const std::u16string& text) = 0;
    // A box's text as UTF-8.
    virtual std::string boxText(const char* box) = 0;
    virtual void enableControl(const char* control, bool enabled) = 0;
    virtual bool isChecked(const char* checkBox) = 0;
    // Ticks or unticks a check box without running its handler.
    virtual void setChecked(const char* checkBox, bool checked) = 0;
    // A panel's own visibility, not whether it is on screen right now.
    virtual bool panelShown(const char* panel) = 0;
    virtual void showPanel(const char* panel, bool shown) = 0;
    // Shows or hides a control (and, for a panel, what it holds): a hidden
    // control is out of the keyboard's reach and takes no click.
    virtual void showControl(const char* control, bool shown) = 0;
    virtual void setTrayToolTip(const std::u16string& text) = 0;
    virtual bool windowMinimised() = 0;
    // Shows the tray icon; false where the desktop has no notification area.
    virtual bool showTrayIcon() = 0;
    virtual void showBalloon(const std::u16string& title, const std::u16string& text) = 0;
    // Has flushLogInto run once the loop is back; false if it cannot.
    virtual bool askForLogFlush() = 0;
    // What the log's box holds now.
    virtual std::u16string logBoxText() = 0;

    // --- for the views ----------------------------------------------------
    // The service tick, which the view's adapter attaches to its loop.
    TickRunner& ticks() { return myTicks; }
    const TickRunner& ticks() const { return myTicks; }
    // The browser watcher's counts, taken on a thread of their own once
    // every kChromeCheckInterval (chrome_check_timer's interval, kept there);
    // deliver hands each count that changed to the user-interface thread,
    // which passes it to chromeCounted. Stopped before the window goes.
    static constexpr std::chrono::milliseconds kChromeCheckInterval{1000};
    void startChromeCount(std::function<void(int32_t)> deliver);
    void stopChromeCount() { myChromeCount.reset(); }
    void chromeCounted(int32_t n) { launcher.watcherTick(n); }
    // From the log flush that askForLogFlush asked for.
    void flushLogInto(LogBox& box);
    const MessageLog& messageLog() const { return myLog; }
    // From now on every line of the message log is also written by write,
    // starting with what the log already holds.
    void copyLogTo(LogMirror::Write write);
    // The load handler, once, just before the window first appears.
    void loadOnce();
    // Makes the controls agree with the view the basic view's panel shows:
    // while it shows, every control it covers is hidden
    // (window_tables::coveredBy), so none can be reached by Tab or worked
    // unseen; in the advanced view they show again. Each view calls it once
    // its controls are built; the view switch calls it each time.
    void applyView();

    // Event handlers, which the views wire to their controls.
    void listenButtonClick();
    void closeServerButtonClick();
    void connect_to_tuio_button_click();
    void discoTuioButtonClick();
    void logTUIOTraffic(bool checked);
    void autoModeCheckChange(bool checked);
    // The release of Enter in the force-send box: its text goes out as UTF-8,
    // which a text frame must be, and stays in the box.
    void forceSendEnterReleased();
    void advancedButton_Click();

    ChromeLauncher launcher{*this};

  private:
    void Form1_Load();
    // The Listen and Connect commands, from a click or from the core.
    void listenCommand();
    void connectTuioCommand();
    // The port in a port box, or nothing after logging why there is none.
    std::optional<int32_t> readPort(const char* box, const char* badPortFormat);
    void commandRan();
    // Where every text enters the message log.
    void enterLog(const std::u16string& text);
    void enterLogMessage(const std::u16string& msg);
    void showStatus(const char* advanced, const char* basic, const std::u16string& text,
                    int32_t colorCode);

    bool myLoaded = false;
    MessageLog myLog;
    bool myLogFlushAsked = false;
    std::string myLogFile;
    TickRunner myTicks;
    std::unique_ptr<BackgroundCount> myChromeCount;
};
