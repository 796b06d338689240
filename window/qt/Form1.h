// Form1: the program's one window.
//
// It shows the state of the WebSocket side and of the TUIO side, the message
// log and the commands, hosts the browser launcher, owns the two timers (the
// service tick and the browser watcher) and the tray icon. One control tree
// carries two views: in the basic view the panel control_hide_panel lies in
// front of the configuration controls and hides them; in the advanced view it
// is hidden and they show.
//
// The core reaches the window only through the WindowOperations interface of
// the one instance; every member runs on the user-interface thread.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/window_ops.h"
#include "window/chrome_launcher.h"
#include "window/command_line.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class BackgroundCount;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class LinkLabel;
class LogMirror;
class TickScheduler;

class Form1 : public QWidget, public WindowOperations, public ChromeLauncherView {
    Q_OBJECT
  public:
    Form1();
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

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
    void updateNotifyIconText(const QString& msg);

    // What the browser launcher calls (through ChromeLauncherView).
    void appendLogText(const std::string& text) override;
    void setLaunchButtonEnabled(bool enabled) override;
    void setChromeLocationText(const std::string& path) override;

    // Start-up settings from the command line, given before the window loads:
    // the port boxes' texts and the two switches, set as the user would set
    // them (so switching automatic mode off logs its line).
    void applyCommandLine(const CommandLine& options);
    // From now on every line of the message log is also written to out (see
    // LogMirror), starting with what the log already holds.
    void mirrorLogTo(std::FILE* out);
    // Runs the load handler of a window that is never shown (headless): the
    // service tick starts and every control keeps its state, unseen.
    void loadWithoutShowing();

  signals:
    // The user closed the window: the program's message loop ends.
    void formClosed();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether the desktop has a notification area to minimise into.
    virtual bool notificationAreaAvailable() const;
    virtual void showBalloonTip(const QString& title, const QString& text, int timeoutMs);

  private:
    void buildControls();
    // Creates, places and stacks every control of the control tables, sets
    // the keyboard order and binds each control to its field.
    void buildFromTables();
    void bindControls(const std::map<std::string, QWidget*>& controls);
    template <class Widget>
    static void bind(Widget*& field, const std::map<std::string, QWidget*>& controls,
                     const char* name);
    void attachHandlers();

    // Event handlers.
    void loadOnce();
    void Form1_Load();
    void chrome_check_timer_tick();
    void appResize();
    void minimiseToTray();
    void trayIconClicked();
    void listenButtonClick();
    void closeServerButtonClick();
    void connect_to_tuio_button_click();
    void discoTuioButtonClick();
    void logTUIOTraffic(bool checked);
    void autoModeCheckChange(bool checked);
    bool forceSendKeyDown(int key);
    bool forceSendKeyUp(int key, bool autoRepeat);
    void advancedButton_Click();

    // The Listen and Connect commands, from a click or from the core.
    void listenCommand();
    void connectTuioCommand();
    // The port in a port box, or nothing after logging why there is none.
    std::optional<int32_t> readPort(QLineEdit* box, const char* badPortFormat);

    // Where every text enters the message log.
    void enterLog(const QString& text);
    void appendToLog(const QString& text);
    void flushLog();
    void trimLog();
    void showStatus(QLabel* advanced, QLabel* basic, const QString& text, int32_t colorCode);

    ChromeLauncher launcher{*this};
    bool myLoaded = false;
    // The message log keeps the newest lines: at most this many lines and
    // characters; when it has more it is cut back to the Keep values.
    static constexpr int kLogMaxLines = 10000;
    static constexpr int kLogKeepLines = 9000;
    static constexpr int kLogMaxChars = 2000000;
    static constexpr int kLogKeepChars = 1800000;
    // The log's copy on standard output, when there is one.
    LogMirror* myLogMirror = nullptr;
    // Log text not yet put into messageArea (see appendToLog).
    QString myPendingLog;
    bool myPendingLogCut = false;  // its oldest part was dropped

    // Owns the two timers and the tray icon; deleted first on release.
    QObject* components = nullptr;
    QTimer* timer1 = nullptr;
    QTimer* chrome_check_timer = nullptr;
    // The watcher's process count, taken on a thread of its own (see
    // chrome_check_timer_tick).
    std::unique_ptr<BackgroundCount> myChromeCount;
    // Runs the service tick on timer1 and the sockets, when it has work.
    TickScheduler* myTicks = nullptr;
    QSystemTrayIcon* theNotifyIcon = nullptr;

    // The controls, one field each, built from the control tables.
    // Direct children of the window, front to back.
    QPushButton* advancedButton = nullptr;
    QLabel* chromeLocationLabel = nullptr;
    QFrame* control_hide_panel = nullptr;
    QCheckBox* automatic_check_box = nullptr;
    QLabel* label6 = nullptr;
    QCheckBox* log_traffic_check_box = nullptr;
    QLabel* status_label = nullptr;
    QLabel* label4 = nullptr;
    QLineEdit* textBox1 = nullptr;
    QPushButton* close_server_button = nullptr;
    QLabel* label3 = nullptr;
    QPushButton* listen_button = nullptr;
    QLabel* label2 = nullptr;
    QPlainTextEdit* messageArea = nullptr;
    QFrame* panel1 = nullptr;
    QLineEdit* server_port_textbox = nullptr;
    QLabel* label1 = nullptr;

    // Children of panel1.
    QLabel* label5 = nullptr;
    QLabel* tuioStatusLabel = nullptr;
    QPushButton* disconnect_button = nullptr;
    QPushButton* connect_button = nullptr;
    QLineEdit* tuio_port_textbox = nullptr;
    QLabel* tuio_port_label = nullptr;

    // Children of control_hide_panel.
    LinkLabel* linkLabel1 = nullptr;
    LinkLabel* troubleshooting_link_label = nullptr;
    QLabel* label11 = nullptr;
    QLabel* basic_mode_tuio_status = nullptr;
    QLabel* label10 = nullptr;
    QLabel* basic_mode_websock_status = nullptr;
    QLabel* label9 = nullptr;
    QLabel* label8 = nullptr;
    QLabel* label7 = nullptr;
    QPushButton* chromeLaunchButton = nullptr;
};
