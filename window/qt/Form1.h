// Form1 on Qt Widgets: the program's one window.
//
// It shows the state of the WebSocket side and of the TUIO side, the message
// log and the commands, hosts the browser launcher, owns the two timers (the
// service tick and the browser watcher) and the tray icon. One control tree
// carries two views: in the basic view the panel control_hide_panel lies in
// front of the configuration controls and hides them; in the advanced view it
// is hidden and they show.
//
// Its logic is FormLogic's (window/form_logic.h), written once for both
// views; here is what only Qt can do: the controls built from the control
// tables, their events wired to FormLogic's handlers, the tray icon, and the
// adapter that runs the service tick on Qt's event loop. The core reaches the
// window only through the WindowOperations interface of the one instance;
// every member runs on the user-interface thread.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdio>
#include <map>
#include <string>

#include "window/form_logic.h"
#include "window/qt/label_sizes.h"
#include "window/tray_menu.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class LinkLabel;
class TickScheduler;
class CopyClaim;

class Form1 : public QWidget, public FormLogic {
    Q_OBJECT
  public:
    Form1();
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // From now on every line of the message log is also written to out (see
    // LogMirror), waiting for it, starting with what the log already holds:
    // for tests, which read it. The program copies its log with
    // copyLogToStandardOutput().
    void mirrorLogTo(std::FILE* out);

    // This window holds the claim on its ports (window/single_copy.h): a
    // later start on them brings it to the front. The claim outlives it.
    void answerLaterStarts(CopyClaim& claim);
    // Shows the window as a later start on its ports asks: restored from
    // the tray or from minimised, in front, with a line in the log.
    void bringToFront();
    // What the tray menu's item does, as when the user picks it.
    void trayCommand(tray_menu::Command command);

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
    void bindControls();
    template <class Widget>
    void bind(Widget*& field, const char* name);
    void attachHandlers();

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
    void appResize();
    void minimiseToTray();
    void trayIconClicked();
    bool forceSendKeyDown(int key);
    bool forceSendKeyUp(int key, bool autoRepeat);
    void flushLog();

    QWidget* controlNamed(const char* name) const;

    // Every control by its name in the tables.
    std::map<std::string, QWidget*> myControls;
    // The status labels' sizes by text, kept once worked out.
    LabelSizes myLabelSizes;

    // Owns the two timers and the tray icon; deleted first on release.
    QObject* components = nullptr;
    QTimer* timer1 = nullptr;
    // The watcher's interval; its count keeps that clock on the counting
    // thread (FormLogic::startChromeCount), so this timer never runs itself.
    QTimer* chrome_check_timer = nullptr;
    // Runs the service tick on timer1 and the sockets, when it has work.
    TickScheduler* myTicks = nullptr;
    QSystemTrayIcon* theNotifyIcon = nullptr;
    // The tray icon's menu (window/tray_menu.h), owned by the window.
    QMenu* myTrayMenu = nullptr;
    QAction* myOpenLogFolder = nullptr;  // in the tray menu, shown with a log file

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
