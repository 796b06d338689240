#include "window/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "core/AppContainer.h"
#include "core/control.h"
#include "window/autoscale.h"
#include "window/link_label.h"
#include "window/log_mirror.h"
#include "window/port_text.h"
#include "window/window_texts.h"

// The resource file lives in a static library: its data is only linked in
// when something refers to it, which Q_INIT_RESOURCE does (outside any
// namespace, as the macro requires).
static void initWindowResources() {
    Q_INIT_RESOURCE(quorvel);
}

namespace texts = window_texts;

namespace {

const char* const kWindowIconKey = ":/Form1/$this.Icon";
const char* const kNotifyIconKey = ":/Form1/theNotifyIcon.Icon";
const char* const kLaunchImageKey = ":/Form1/chromeLaunchButton.Image";

// How a control takes its size from the design.
enum class Sizing {
    fixed,          // the design size, scaled
    autoSize,       // sizes itself to its text with the font in use
    textBoxHeight,  // single-line text box: design width, the height its font needs
};

template <class Widget>
Widget* make(QWidget* parent, const char* name) {
    auto* w = new Widget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = make<QLabel>(parent, name);
    // Plain text always: a label may show a path or other outside text, which
    // must never be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* text) {
    auto* button = make<QPushButton>(parent, name);
    button->setText(QString::fromLatin1(text));
    button->setAutoDefault(false);
    return button;
}

// An auto-sized label keeps its corner and takes the size of its new text.
void setAutoText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

// The background of a status label for a colour code, nothing for a code
// outside 0..3. "Control" is the palette's normal background, which is what
// the labels show at start; "Green" is the named green (0, 128, 0).
std::optional<QColor> statusColor(const QWidget* label, int32_t colorCode) {
    switch (colorCode) {
        case colorControl:
            return QApplication::palette(label).color(QPalette::Window);
        case colorCyan:
            return QColor(0, 255, 255);
        case colorGreen:
            return QColor(0, 128, 0);
        case colorYellow:
            return QColor(255, 255, 0);
        default:
            return std::nullopt;
    }
}

void paintBackground(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, color);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

// The tray text for a TUIO state change, nothing for a code outside 0..3.
const char* notificationText(int32_t colorCode) {
    switch (colorCode) {
        case colorControl:
        case colorCyan:
            return texts::kNotifyIdle;
        case colorGreen:
            return texts::kNotifyConnected;
        case colorYellow:
            return texts::kNotifyError;
        default:
            return nullptr;
    }
}

}  // namespace

Form1* Form1::theInstance = nullptr;

Form1::Form1() {
    initWindowResources();
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    placeControls();
    setTabOrders();
    attachHandlers();
    chrome_check_timer->start();

    theInstance = this;
    Form1Instance::setTheInstance(this);
    // myChromeInstances (999) and myChromeLocation ("") start in the launcher.
}

Form1::~Form1() {
    // The timers and the tray icon go first, so no tick runs into a window
    // that is half gone and the icon leaves the notification area.
    delete components;
    components = nullptr;
    // Nothing may reach a window that no longer exists.
    if (Form1Instance::theInstance() == this) Form1Instance::setTheInstance(nullptr);
    if (theInstance == this) theInstance = nullptr;
}

namespace {
// While a browser is connected, every touch event waits for the next tick,
// so the tick comes as often as the timer allows. Without one there is
// nothing to hurry: accepting a browser or showing a log line a few
// milliseconds later is not noticed, while a thousand wake-ups a second
// would keep a core busy on a machine that is meant to sit idle for days.
constexpr int kBusyTickMs = 1;
constexpr int kIdleTickMs = 25;
}  // namespace

// --- construction ------------------------------------------------------------

void Form1::buildControls() {
    setWindowTitle(QString::fromLatin1(texts::kTitle));
    setWindowIcon(QIcon(QString::fromLatin1(kWindowIconKey)));

    components = make<QObject>(this, "components");
    timer1 = make<QTimer>(nullptr, "timer1");
    timer1->setParent(components);
    timer1->setInterval(kBusyTickMs);
    // The tick polls the sockets: it should come as often as the loop allows,
    // not on a coarse, power-saving schedule.
    timer1->setTimerType(Qt::PreciseTimer);
    chrome_check_timer = make<QTimer>(nullptr, "chrome_check_timer");
    chrome_check_timer->setParent(components);
    chrome_check_timer->setInterval(1000);
    myChromeCount = new QFutureWatcher<int32_t>(components);
    if (app.cursorsQueued.fd() >= 0) {
        myCursorsQueued =
            new QSocketNotifier(app.cursorsQueued.fd(), QSocketNotifier::Read, components);
        myCursorsQueued->setEnabled(false);  // from the load handler on, with timer1
    }
    theNotifyIcon = new QSystemTrayIcon(QIcon(QString::fromLatin1(kNotifyIconKey)), components);
    theNotifyIcon->setObjectName(QStringLiteral("theNotifyIcon"));
    theNotifyIcon->setToolTip(QString::fromLatin1(texts::kTrayTitle));

    // Direct children of the window.
    advancedButton = makeButton(this, "advancedButton", texts::kAdvancedConfiguration);
    chromeLocationLabel = makeLabel(this, "chromeLocationLabel",
                                    QStringLiteral("error finding Chrome on your system"));
    control_hide_panel = make<QFrame>(this, "control_hide_panel");
    control_hide_panel->setFrameShape(QFrame::NoFrame);
    // Opaque, so it covers the configuration controls behind it.
    control_hide_panel->setAutoFillBackground(true);
    automatic_check_box = make<QCheckBox>(this, "automatic_check_box");
    automatic_check_box->setText(QStringLiteral("Automatic mode"));
    automatic_check_box->setChecked(true);
    label6 = makeLabel(this, "label6", QStringLiteral("Warning: slow!"));
    log_traffic_check_box = make<QCheckBox>(this, "log_traffic_check_box");
    log_traffic_check_box->setText(QStringLiteral("Exhaustive logging"));
    log_traffic_check_box->setChecked(false);
    status_label = makeLabel(this, "status_label", QStringLiteral("not listening"));
    label4 = makeLabel(this, "label4", QStringLiteral("Force send to client"));
    textBox1 = make<QLineEdit>(this, "textBox1");
    close_server_button = makeButton(this, "close_server_button", "Close Server");
    close_server_button->setEnabled(false);
    label3 = makeLabel(this, "label3", QStringLiteral("Status:"));
    listen_button = makeButton(this, "listen_button", "Listen");
    label2 = makeLabel(this, "label2", QStringLiteral("TUIO Client Connection"));
    messageArea = make<QPlainTextEdit>(this, "messageArea");
    messageArea->setPlainText(QString::fromLatin1(texts::kInitialLog));
    // The log only grows: an undo history of every line would double its
    // memory and slow each append.
    messageArea->setUndoRedoEnabled(false);
    messageArea->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    messageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    messageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageArea->setTabChangesFocus(true);
    panel1 = make<QFrame>(this, "panel1");
    panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel1->setLineWidth(1);
    server_port_textbox = make<QLineEdit>(this, "server_port_textbox");
    server_port_textbox->setText(QStringLiteral("3334"));
    label1 = makeLabel(this, "label1", QStringLiteral("Websocket Port"));

    // panel1: the TUIO side.
    label5 = makeLabel(panel1, "label5", QStringLiteral("Status:"));
    tuioStatusLabel = makeLabel(panel1, "tuioStatusLabel", QStringLiteral("Not connected"));
    disconnect_button = makeButton(panel1, "disconnect_button", "Disconnect");
    connect_button = makeButton(panel1, "connect_button", "Connect");
    tuio_port_textbox = make<QLineEdit>(panel1, "tuio_port_textbox");
    tuio_port_textbox->setText(QStringLiteral("3333"));
    tuio_port_label = makeLabel(panel1, "tuio_port_label", QStringLiteral("port"));

    // control_hide_panel: the basic view.
    linkLabel1 = new LinkLabel(QStringLiteral("online faq"), control_hide_panel);
    linkLabel1->setObjectName(QStringLiteral("linkLabel1"));
    troubleshooting_link_label = new LinkLabel(QStringLiteral("online manual"), control_hide_panel);
    troubleshooting_link_label->setObjectName(QStringLiteral("troubleshooting_link_label"));
    label11 = makeLabel(control_hide_panel, "label11", QStringLiteral("Chrome location:"));
    basic_mode_tuio_status =
        makeLabel(control_hide_panel, "basic_mode_tuio_status", QStringLiteral("not connected"));
    label10 = makeLabel(control_hide_panel, "label10", QStringLiteral("TUIO Client Status"));
    basic_mode_websock_status =
        makeLabel(control_hide_panel, "basic_mode_websock_status", QStringLiteral("not listening"));
    label9 = makeLabel(control_hide_panel, "label9", QStringLiteral("WebSocket Status"));
    label8 = makeLabel(control_hide_panel, "label8", QStringLiteral("Launch Chrome\r\n"));
    QFont captionFont(QStringLiteral("Microsoft Sans Serif"));
    captionFont.setPointSizeF(8.25);
    captionFont.setBold(true);
    label8->setFont(captionFont);
    label7 = makeLabel(control_hide_panel, "label7",
                       QString::fromLatin1(texts::kPublisher) + QStringLiteral("\r\n") +
                           QString::fromLatin1(texts::kVersion));
    chromeLaunchButton = makeButton(control_hide_panel, "chromeLaunchButton", "\r\n");
    chromeLaunchButton->setIcon(QIcon(QString::fromLatin1(kLaunchImageKey)));
    chromeLaunchButton->setIconSize(QSize(48, 48));

    // Front-to-back order: each widget raised lies in front of those before it.
    using Widgets = std::initializer_list<QWidget*>;
    const Widgets windowBackToFront = {label1,
                                       server_port_textbox,
                                       panel1,
                                       messageArea,
                                       label2,
                                       listen_button,
                                       label3,
                                       close_server_button,
                                       textBox1,
                                       label4,
                                       status_label,
                                       log_traffic_check_box,
                                       label6,
                                       automatic_check_box,
                                       control_hide_panel,
                                       chromeLocationLabel,
                                       advancedButton};
    const Widgets panel1BackToFront = {tuio_port_label,   tuio_port_textbox, connect_button,
                                       disconnect_button, tuioStatusLabel,   label5};
    const Widgets basicViewBackToFront = {chromeLaunchButton,
                                          label7,
                                          label8,
                                          label9,
                                          basic_mode_websock_status,
                                          label10,
                                          basic_mode_tuio_status,
                                          label11,
                                          troubleshooting_link_label,
                                          linkLabel1};
    for (const Widgets& order : {windowBackToFront, panel1BackToFront, basicViewBackToFront})
        for (QWidget* w : order) w->raise();
}

void Form1::placeControls() {
    const AutoScale scale(font());
    // The outer size is fixed, so the user cannot resize the window. What the
    // program controls is the client area; the frame is the window manager's.
    setFixedSize(scale.size(762, 283));

    auto place = [&](QWidget* w, int x, int y, int width, int height, Sizing sizing) {
        QRect r = scale.rect(x, y, width, height);
        // Positions inside a bordered panel count from inside its border.
        if (auto* frame = qobject_cast<QFrame*>(w->parentWidget()))
            r.translate(frame->frameWidth(), frame->frameWidth());
        switch (sizing) {
            case Sizing::fixed:
                break;
            case Sizing::autoSize:
                r.setSize(w->sizeHint());
                break;
            case Sizing::textBoxHeight:
                r.setHeight(std::max(r.height(), w->sizeHint().height()));
                break;
        }
        w->setGeometry(r);
    };
    const Sizing A = Sizing::autoSize, F = Sizing::fixed, T = Sizing::textBoxHeight;

    place(advancedButton, 578, 250, 172, 23, F);
    place(chromeLocationLabel, 20, 247, 174, 13, A);
    place(control_hide_panel, 12, 8, 738, 236, F);
    place(automatic_check_box, 13, 78, 102, 17, A);
    place(label6, 211, 98, 77, 13, A);
    place(log_traffic_check_box, 185, 78, 115, 17, A);
    place(status_label, 54, 43, 63, 13, A);
    place(label4, 9, 210, 100, 13, A);
    place(textBox1, 115, 207, 185, 20, T);
    place(close_server_button, 185, 38, 103, 23, F);
    place(label3, 9, 43, 40, 13, A);
    place(listen_button, 185, 8, 103, 23, F);
    place(label2, 10, 111, 119, 13, A);
    place(messageArea, 318, 20, 432, 224, F);
    place(panel1, 13, 127, 287, 66, F);
    place(server_port_textbox, 118, 10, 46, 20, T);
    place(label1, 9, 13, 84, 13, A);

    place(label5, 110, 6, 40, 13, A);
    place(tuioStatusLabel, 156, 6, 78, 13, A);
    place(disconnect_button, 159, 34, 103, 23, F);
    place(connect_button, 16, 34, 103, 23, F);
    place(tuio_port_textbox, 43, 3, 55, 20, T);
    place(tuio_port_label, 13, 6, 25, 13, A);

    place(linkLabel1, 612, 70, 53, 13, A);
    place(troubleshooting_link_label, 612, 27, 72, 13, A);
    place(label11, 10, 206, 86, 13, A);
    place(basic_mode_tuio_status, 126, 146, 76, 13, A);
    place(label10, 10, 146, 95, 13, A);
    place(basic_mode_websock_status, 126, 123, 63, 13, A);
    place(label9, 10, 123, 97, 13, A);
    place(label8, 94, 70, 95, 13, A);
    place(label7, 10, 14, 132, 26, A);
    place(chromeLaunchButton, 13, 50, 75, 55, F);
}

void Form1::setTabOrders() {
    // Keyboard order: each parent's controls by their place in its order,
    // a panel's controls where the panel stands. Labels take no focus.
    QWidget* const order[] = {
        server_port_textbox,
        tuio_port_textbox,  // panel1
        connect_button,
        disconnect_button,
        messageArea,
        listen_button,
        log_traffic_check_box,
        close_server_button,
        textBox1,
        advancedButton,
        automatic_check_box,
        chromeLaunchButton,  // control_hide_panel
        troubleshooting_link_label,
        linkLabel1,
    };
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void Form1::attachHandlers() {
    // Attached only now, after every initial state: ticking "Automatic mode"
    // while building must not run its handler.
    connect(timer1, &QTimer::timeout, this, &Form1::appTimerTick);
    connect(chrome_check_timer, &QTimer::timeout, this, &Form1::chrome_check_timer_tick);
    if (myCursorsQueued != nullptr)
        connect(myCursorsQueued, &QSocketNotifier::activated, this, &Form1::cursorsQueuedTick);
    connect(myChromeCount, &QFutureWatcher<int32_t>::finished, this,
            [this] { launcher.watcherTick(myChromeCount->result()); });
    connect(theNotifyIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) trayIconClicked();
            });
    connect(advancedButton, &QPushButton::clicked, this, &Form1::advancedButton_Click);
    connect(automatic_check_box, &QCheckBox::toggled, this, &Form1::autoModeCheckChange);
    connect(log_traffic_check_box, &QCheckBox::toggled, this, &Form1::logTUIOTraffic);
    textBox1->installEventFilter(this);
    connect(close_server_button, &QPushButton::clicked, this, &Form1::closeServerButtonClick);
    connect(listen_button, &QPushButton::clicked, this, &Form1::listenButtonClick);
    connect(disconnect_button, &QPushButton::clicked, this, &Form1::discoTuioButtonClick);
    connect(connect_button, &QPushButton::clicked, this, &Form1::connect_to_tuio_button_click);
    connect(linkLabel1, &LinkLabel::LinkClicked, this,
            [this] { launcher.linkLabel1_LinkClicked(); });
    connect(troubleshooting_link_label, &LinkLabel::LinkClicked, this,
            [this] { launcher.troubleshooting_link_label_LinkClicked(); });
    connect(chromeLaunchButton, &QPushButton::clicked, this,
            [this] { launcher.chromeLaunchButton_Click(); });
}

// --- lifecycle ---------------------------------------------------------------

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The load handler runs once, just before the window first appears.
    loadOnce();
}

void Form1::loadWithoutShowing() {
    loadOnce();
}

void Form1::loadOnce() {
    if (!myLoaded) {
        myLoaded = true;
        Form1_Load();
    }
}

void Form1::Form1_Load() {
    msgTxt(texts::kFormLoaded);
    // The service tick starts; its first tick comes after this handler.
    timer1->start();
    if (myCursorsQueued != nullptr) myCursorsQueued->setEnabled(true);
    launcher.locateChrome();
    launcher.countAtLoad();
}

void Form1::appTimerTick() {
    t_timerTick();
    const int32_t state = app.server.state();
    const int interval = (state == connected || state == active) ? kBusyTickMs : kIdleTickMs;
    if (timer1->interval() != interval) timer1->setInterval(interval);
}

void Form1::cursorsQueuedTick() {
    // Touch events wait for the next tick: with a tick every millisecond
    // that is half a millisecond on average, and more whenever the machine is
    // busy. A frame queued for the browser runs one at once instead, the same
    // tick as timer1's (the timer keeps its own beat).
    app.cursorsQueued.clear();
    appTimerTick();
}

void Form1::chrome_check_timer_tick() {
    // Counting reads a file of every process on the machine, a few
    // milliseconds in which no service tick could run and touch events would
    // wait. So the count is taken on a worker thread and the tick's work is
    // done here once it is in. A tick that finds the last count still running
    // is skipped, as a timer tick that falls due while the loop is busy is.
    if (myChromeCount->isRunning()) return;
    myChromeCount->setFuture(QtConcurrent::run(&ChromeLauncher::countChromeProcesses));
}

void Form1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit formClosed();
}

// --- status, log and tray ----------------------------------------------------

void Form1::appendToLog(const QString& text) {
    // Text is collected and put into the log once the user-interface thread
    // is back in its loop: one insertion for all the lines of a tick, rather
    // than laying out every line of a busy tick on its own.
    if (myPendingLog.isEmpty())
        QMetaObject::invokeMethod(this, &Form1::flushLog, Qt::QueuedConnection);
    myPendingLog += text;
}

void Form1::flushLog() {
    if (myPendingLog.isEmpty()) return;
    // Inserting at the document's end costs the same however long the log
    // has grown; the caret follows, and the newest text scrolls into view.
    QTextCursor end(messageArea->document());
    end.movePosition(QTextCursor::End);
    end.insertText(myPendingLog);
    myPendingLog.clear();
    messageArea->setTextCursor(end);
    messageArea->ensureCursorVisible();
}

void Form1::enterLog(const QString& text) {
    appendToLog(text);
    if (myLogMirror != nullptr) myLogMirror->add(text);
}

void Form1::mirrorLogTo(std::FILE* out) {
    if (myLogMirror != nullptr) return;
    myLogMirror = new LogMirror(out, this);
    myLogMirror->add(messageArea->toPlainText() + myPendingLog);
}

void Form1::msgTxt(const char* msg) {
    enterLog(QStringLiteral("\r\n") + QString::fromLocal8Bit(msg));
}

void Form1::appendLogText(const std::string& text) {
    enterLog(QString::fromLocal8Bit(text.data(), qsizetype(text.size())));
}

void Form1::showStatus(QLabel* advanced, QLabel* basic, const QString& text, int32_t colorCode) {
    setAutoText(advanced, text);
    setAutoText(basic, text);
    if (const std::optional<QColor> color = statusColor(advanced, colorCode)) {
        paintBackground(advanced, *color);
        paintBackground(basic, *color);
    }
}

void Form1::setStatusLabel(const char* lab, int32_t colorCode) {
    showStatus(status_label, basic_mode_websock_status, QString::fromLocal8Bit(lab), colorCode);
}

void Form1::setTuioLabel(const char* lab, int32_t colorCode) {
    showStatus(tuioStatusLabel, basic_mode_tuio_status, QString::fromLocal8Bit(lab), colorCode);
    if (const char* text = notificationText(colorCode))
        updateNotifyIconText(QString::fromLatin1(text));
}

void Form1::modifyListenButton(bool flag) {
    listen_button->setEnabled(flag);
}
void Form1::modifyCloseServerButton(bool flag) {
    close_server_button->setEnabled(flag);
}
void Form1::modifyConnectTuioButton(bool flag) {
    connect_button->setEnabled(flag);
}

void Form1::setLaunchButtonEnabled(bool enabled) {
    chromeLaunchButton->setEnabled(enabled);
}

void Form1::setChromeLocationText(const std::string& path) {
    setAutoText(chromeLocationLabel, QString::fromLocal8Bit(path.data(), qsizetype(path.size())));
}

bool Form1::notificationAreaAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Form1::showBalloonTip(const QString& title, const QString& text, int timeoutMs) {
    theNotifyIcon->showMessage(title, text, QSystemTrayIcon::NoIcon, timeoutMs);
}

void Form1::updateNotifyIconText(const QString& msg) {
    theNotifyIcon->setToolTip(msg);
    // Without a notification area the minimised window stays on the taskbar
    // and there is no icon to show a balloon from.
    if (isMinimized() && notificationAreaAvailable()) {
        theNotifyIcon->setVisible(true);
        showBalloonTip(QString::fromLatin1(texts::kTrayTitle), msg, 100);
    }
}

void Form1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window's size is fixed, so its only resizes are changes of state.
    if (event->type() == QEvent::WindowStateChange) appResize();
}

void Form1::appResize() {
    // Hidden in the tray, only the icon brings the window back; state changes
    // that the platform reports for the hidden window change nothing.
    if (isHidden()) return;
    if (isMinimized()) {
        // Hiding the window takes it off the taskbar: only the tray icon can
        // bring it back. Where the desktop has no notification area that icon
        // can never appear, so the window stays an ordinary minimised window.
        if (!notificationAreaAvailable()) return;
        // Hidden once the state change is complete: hiding from inside it
        // would be undone by the showing that minimising itself still does.
        QMetaObject::invokeMethod(this, &Form1::minimiseToTray, Qt::QueuedConnection);
    } else if (!isMaximized() && !isFullScreen()) {
        theNotifyIcon->setVisible(false);
    }
}

void Form1::minimiseToTray() {
    // The user may have restored the window in between.
    if (!isMinimized() || isHidden()) return;
    hide();
    theNotifyIcon->setVisible(true);
    showBalloonTip(QString::fromLatin1(texts::kTrayTitle),
                   QString::fromLatin1(texts::kRunningInBackground), 100);
}

void Form1::trayIconClicked() {
    show();
    // Back to normal; the state change hides the icon again.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    raise();
    activateWindow();
}

// --- command line --------------------------------------------------------------

void Form1::applyCommandLine(const CommandLine& options) {
    if (options.wsPort) server_port_textbox->setText(QString::number(*options.wsPort));
    if (options.tuioPort) tuio_port_textbox->setText(QString::number(*options.tuioPort));
    if (options.manual) automatic_check_box->setChecked(false);
    if (options.logTraffic) log_traffic_check_box->setChecked(true);
}

// --- user commands -----------------------------------------------------------

std::optional<int32_t> Form1::readPort(QLineEdit* box, const char* badPortFormat,
                                       std::optional<QString>& lastRejected, bool byUser) {
    const QString text = box->text();
    const std::optional<int32_t> port = parsePortNumber(text.toUtf8().toStdString());
    if (port) {
        lastRejected.reset();
        return port;
    }
    // A click always answers; the service tick's requests, which repeat on
    // every tick in automatic mode, report a text only once.
    if (byUser || lastRejected != text)
        enterLog(QStringLiteral("\r\n") + QString::fromLatin1(badPortFormat).arg(text));
    lastRejected = text;
    return std::nullopt;
}

void Form1::listenCommand(bool byUser) {
    if (const auto port =
            readPort(server_port_textbox, texts::kBadServerPort, myRejectedServerPort, byUser))
        t_listenButtonClick(*port);
}

void Form1::connectTuioCommand(bool byUser) {
    if (const auto port =
            readPort(tuio_port_textbox, texts::kBadTuioPort, myRejectedTuioPort, byUser))
        t_tuio_connect(*port);
}

void Form1::listenButtonClick() {
    listenCommand(true);
}
void Form1::fake_listenButtonClick() {
    listenCommand(false);
}
void Form1::connect_to_tuio_button_click() {
    connectTuioCommand(true);
}
void Form1::fake_connect_to_tuio_button_click() {
    connectTuioCommand(false);
}

void Form1::closeServerButtonClick() {
    t_shutdown();
}

void Form1::discoTuioButtonClick() {
    t_tuio_disconnect();
}

void Form1::logTUIOTraffic(bool checked) {
    t_changeLogTraffic(checked);
}

void Form1::autoModeCheckChange(bool checked) {
    if (checked)
        t_startAutomaticMode();
    else
        t_stopAutomaticMode();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textBox1) {
        if (event->type() == QEvent::KeyPress)
            return forceSendKeyDown(static_cast<QKeyEvent*>(event)->key());
        if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            return forceSendKeyUp(key->key(), key->isAutoRepeat());
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Form1::forceSendKeyDown(int key) {
    // Enter is consumed: the box inserts nothing for it.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool Form1::forceSendKeyUp(int key, bool autoRepeat) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // A held key repeats its press and release; it is released only once.
    if (autoRepeat) return true;
    // The text goes out in the system's 8-bit encoding and stays in the box.
    const QByteArray text = textBox1->text().toLocal8Bit();
    t_force(text.constData());
    return true;
}

void Form1::advancedButton_Click() {
    // The panel's own visibility, not whether it is on screen right now.
    if (!control_hide_panel->isHidden()) {
        control_hide_panel->hide();
        advancedButton->setText(QString::fromLatin1(texts::kCloseConfiguration));
    } else {
        control_hide_panel->show();
        advancedButton->setText(QString::fromLatin1(texts::kAdvancedConfiguration));
    }
}
