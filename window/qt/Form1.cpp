#include "window/qt/Form1.h"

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
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AppContainer.h"
#include "core/control.h"
#include "platform/utf8.h"
#include "window/background_count.h"
#include "window/control_tables.h"
#include "window/log_mirror.h"
#include "window/port_text.h"
#include "window/qt/autoscale.h"
#include "window/qt/link_label.h"
#include "window/qt/tick_scheduler.h"
#include "window/window_texts.h"

// The resource file lives in a static library: its data is only linked in
// when something refers to it, which Q_INIT_RESOURCE does (outside any
// namespace, as the macro requires).
static void initWindowResources() {
    Q_INIT_RESOURCE(quorvel);
}

namespace texts = window_texts;
namespace tables = window_tables;

namespace {

const char* const kWindowIconKey = ":/Form1/$this.Icon";
const char* const kNotifyIconKey = ":/Form1/theNotifyIcon.Icon";
// The window's resource set: a control's picture is found under its name.
const char* const kResourcePrefix = ":/Form1/";
// The launcher's picture; the button draws it centred at its own size.
constexpr int kButtonImageSize = 48;

template <class Object>
Object* make(QObject* parent, const char* name) {
    auto* o = new Object(parent);
    o->setObjectName(QLatin1String(name));
    return o;
}

QString tableText(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// One control of a table, with its kind, text, font and initial state; the
// toolkit's own settings for each kind are made here.
QWidget* createControl(const tables::Control& row, QWidget* parent) {
    using tables::Kind;
    const QString text = tableText(row.text);
    QWidget* w = nullptr;
    switch (row.kind) {
        case Kind::label: {
            auto* label = new QLabel(parent);
            // Plain text always: a label may show a path or other outside
            // text, which must never be taken for markup.
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            w = label;
            break;
        }
        case Kind::linkLabel:
            w = new LinkLabel(text, parent);
            break;
        case Kind::button: {
            auto* button = new QPushButton(parent);
            button->setText(text);
            button->setAutoDefault(false);
            if (row.image != nullptr) {
                button->setIcon(QIcon(QLatin1String(kResourcePrefix) + tableText(row.image)));
                button->setIconSize(QSize(kButtonImageSize, kButtonImageSize));
            }
            w = button;
            break;
        }
        case Kind::checkBox: {
            auto* box = new QCheckBox(parent);
            box->setText(text);
            box->setChecked(row.state == tables::State::checked);
            w = box;
            break;
        }
        case Kind::textBox: {
            auto* box = new QLineEdit(parent);
            box->setText(text);
            w = box;
            break;
        }
        case Kind::multiLineTextBox: {
            auto* box = new QPlainTextEdit(parent);
            box->setPlainText(text);
            // The log only grows: an undo history of every line would double
            // its memory and slow each append.
            box->setUndoRedoEnabled(false);
            box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setTabChangesFocus(true);
            w = box;
            break;
        }
        case Kind::panel: {
            auto* frame = new QFrame(parent);
            if (row.border) {
                frame->setFrameStyle(QFrame::Box | QFrame::Plain);
                frame->setLineWidth(1);
            } else {
                frame->setFrameShape(QFrame::NoFrame);
            }
            // Opaque, so the basic view's panel covers the configuration
            // controls behind it.
            frame->setAutoFillBackground(true);
            w = frame;
            break;
        }
    }
    w->setObjectName(QLatin1String(row.name));
    if (row.state == tables::State::disabled) w->setEnabled(false);
    if (row.font != nullptr) {
        QFont font(QString::fromUtf8(row.font->family));
        font.setPointSizeF(row.font->points);
        font.setBold(row.font->bold);
        w->setFont(font);
    }
    return w;
}

// Places a control at its design rectangle, scaled to the font in use.
void placeControl(const tables::Control& row, QWidget* w, const AutoScale& scale) {
    QRect r = scale.rect(row.rect.x, row.rect.y, row.rect.width, row.rect.height);
    // Positions inside a bordered panel count from inside its border.
    if (auto* frame = qobject_cast<QFrame*>(w->parentWidget()))
        r.translate(frame->frameWidth(), frame->frameWidth());
    if (row.size == tables::Size::autoSize) {
        r.setSize(w->sizeHint());
    } else if (row.kind == tables::Kind::textBox) {
        // A single-line box takes the design width and the height its font needs.
        r.setHeight(std::max(r.height(), w->sizeHint().height()));
    }
    w->setGeometry(r);
}

// A text of the core, the server or the launcher, as the window shows it.
// Texts are bytes: what the browser sends and the user types is UTF-8, and
// so is everything the program writes itself. A byte that is no part of a
// UTF-8 character (the header byte 0x81 that starts every logged frame, a
// stray byte from a peer) shows as the character of its own number, as an
// 8-bit code page shows it, rather than as U+FFFD, which would hide which
// byte it was.
QString fromBytes(const char* bytes, std::size_t n) {
    QString text;
    text.reserve(qsizetype(n));
    std::size_t run = 0;  // start of the UTF-8 not yet added
    std::size_t i = 0;
    while (i < n) {
        const std::size_t len = platform::utf8::characterLength(bytes + i, n - i);
        if (len > 0) {
            i += len;
            continue;
        }
        text += QString::fromUtf8(bytes + run, qsizetype(i - run));
        text += QChar(static_cast<unsigned char>(bytes[i]));
        run = ++i;
    }
    text += QString::fromUtf8(bytes + run, qsizetype(n - run));
    return text;
}

QString fromBytes(const char* text) {
    return fromBytes(text, std::strlen(text));
}

QString fromBytes(const std::string& text) {
    return fromBytes(text.data(), text.size());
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
        case WindowOperations::colorControl:
            return QApplication::palette(label).color(QPalette::Window);
        case WindowOperations::colorCyan:
            return QColor(0, 255, 255);
        case WindowOperations::colorGreen:
            return QColor(0, 128, 0);
        case WindowOperations::colorYellow:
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

}  // namespace

Form1::Form1() {
    initWindowResources();
    setObjectName(QLatin1String(tables::kWindow.name));
    buildControls();
    attachHandlers();
    chrome_check_timer->start();

    Form1Instance::setTheInstance(this);
    // myChromeInstances (999) and myChromeLocation ("") start in the launcher.
}

Form1::~Form1() {
    // The count's thread ends first: nothing is handed to a window going away.
    myChromeCount.reset();
    // The timers and the tray icon go first, so no tick runs into a window
    // that is half gone and the icon leaves the notification area.
    delete components;
    components = nullptr;
    // Nothing may reach a window that no longer exists.
    if (Form1Instance::theInstance() == this) Form1Instance::setTheInstance(nullptr);
}

namespace {
// timer1 has this interval until the load handler hands it to the tick
// scheduler, which from then on arms it once for each moment a tick is due.
constexpr int kTickTimerMs = 1;
// How long a balloon stays up. Windows keeps a balloon for several seconds
// whatever is asked; other desktops honour the request, and asking for a
// tenth of a second made balloons vanish there before they could be read.
constexpr int kBalloonMs = 5000;
}  // namespace

// --- construction ------------------------------------------------------------

void Form1::buildControls() {
    setWindowTitle(QString::fromUtf8(tables::kWindow.title));
    setWindowIcon(QIcon(QString::fromLatin1(kWindowIconKey)));

    components = make<QObject>(this, "components");
    timer1 = make<QTimer>(nullptr, "timer1");
    timer1->setParent(components);
    timer1->setInterval(kTickTimerMs);
    // A tick that is due (a handshake's deadline, automatic mode's next
    // attempt) should come at its moment, not on a coarse, power-saving one.
    timer1->setTimerType(Qt::PreciseTimer);
    chrome_check_timer = make<QTimer>(nullptr, "chrome_check_timer");
    chrome_check_timer->setParent(components);
    chrome_check_timer->setInterval(1000);
    myTicks = new TickScheduler(*timer1, components);
    theNotifyIcon = new QSystemTrayIcon(QIcon(QString::fromLatin1(kNotifyIconKey)), components);
    theNotifyIcon->setObjectName(QStringLiteral("theNotifyIcon"));
    theNotifyIcon->setToolTip(QString::fromLatin1(texts::kTrayTitle));

    buildFromTables();
}

void Form1::buildFromTables() {
    const AutoScale scale(font());
    // The outer size is fixed, so the user cannot resize the window. What the
    // program controls is the client area; the frame is the window manager's.
    setFixedSize(scale.size(tables::kWindow.clientWidth, tables::kWindow.clientHeight));

    // Back to front, so each control lies in front of those made before it;
    // the window's region comes first, so each panel exists before its own.
    std::map<std::string, QWidget*> controls;
    for (const tables::Region& region : tables::kRegions) {
        QWidget* parent = std::strcmp(region.parent, tables::kWindow.name) == 0
                              ? this
                              : controls.at(region.parent);
        for (std::size_t i = region.count; i-- > 0;) {
            const tables::Control& row = region.rows[i];
            QWidget* w = createControl(row, parent);
            placeControl(row, w, scale);
            w->raise();
            controls[row.name] = w;
        }
    }

    std::vector<QWidget*> order;
    for (const tables::Control* row : tables::tabOrder(tables::kWindow.name))
        order.push_back(controls.at(row->name));
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    bindControls(controls);
}

template <class Widget>
void Form1::bind(Widget*& field, const std::map<std::string, QWidget*>& controls,
                 const char* name) {
    const auto found = controls.find(name);
    field = found != controls.end() ? qobject_cast<Widget*>(found->second) : nullptr;
    // A field whose row is missing or of another kind is a fault of the tables.
    if (field == nullptr) throw std::logic_error(std::string("no control of its kind: ") + name);
}

void Form1::bindControls(const std::map<std::string, QWidget*>& controls) {
    bind(advancedButton, controls, "advancedButton");
    bind(chromeLocationLabel, controls, "chromeLocationLabel");
    bind(control_hide_panel, controls, "control_hide_panel");
    bind(automatic_check_box, controls, "automatic_check_box");
    bind(label6, controls, "label6");
    bind(log_traffic_check_box, controls, "log_traffic_check_box");
    bind(status_label, controls, "status_label");
    bind(label4, controls, "label4");
    bind(textBox1, controls, "textBox1");
    bind(close_server_button, controls, "close_server_button");
    bind(label3, controls, "label3");
    bind(listen_button, controls, "listen_button");
    bind(label2, controls, "label2");
    bind(messageArea, controls, "messageArea");
    bind(panel1, controls, "panel1");
    bind(server_port_textbox, controls, "server_port_textbox");
    bind(label1, controls, "label1");

    bind(label5, controls, "label5");
    bind(tuioStatusLabel, controls, "tuioStatusLabel");
    bind(disconnect_button, controls, "disconnect_button");
    bind(connect_button, controls, "connect_button");
    bind(tuio_port_textbox, controls, "tuio_port_textbox");
    bind(tuio_port_label, controls, "tuio_port_label");

    bind(linkLabel1, controls, "linkLabel1");
    bind(troubleshooting_link_label, controls, "troubleshooting_link_label");
    bind(label11, controls, "label11");
    bind(basic_mode_tuio_status, controls, "basic_mode_tuio_status");
    bind(label10, controls, "label10");
    bind(basic_mode_websock_status, controls, "basic_mode_websock_status");
    bind(label9, controls, "label9");
    bind(label8, controls, "label8");
    bind(label7, controls, "label7");
    bind(chromeLaunchButton, controls, "chromeLaunchButton");
}

void Form1::attachHandlers() {
    // Attached only now, after every initial state: ticking "Automatic mode"
    // while building must not run its handler.
    connect(chrome_check_timer, &QTimer::timeout, this, &Form1::chrome_check_timer_tick);
    // A new count reaches the watcher on this thread, through the event
    // loop; one still in the queue when the window goes is dropped with it.
    myChromeCount =
        std::make_unique<BackgroundCount>(&ChromeLauncher::countChromeProcesses, [this](int32_t n) {
            QMetaObject::invokeMethod(
                this, [this, n] { launcher.watcherTick(n); }, Qt::QueuedConnection);
        });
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
    // A command may open or close a socket or switch automatic mode: the
    // tick runs after each, connected after the handlers so it follows them.
    for (QPushButton* command :
         {listen_button, close_server_button, connect_button, disconnect_button})
        connect(command, &QPushButton::clicked, myTicks, &TickScheduler::commandRan);
    for (QCheckBox* command : {automatic_check_box, log_traffic_check_box})
        connect(command, &QCheckBox::toggled, myTicks, &TickScheduler::commandRan);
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
    myTicks->start();
    launcher.locateChrome();
    launcher.countAtLoad();
}

void Form1::chrome_check_timer_tick() {
    // Counting reads a file of every process on the machine, a few
    // milliseconds in which no service tick could run and touch events would
    // wait. So the count is taken on a thread of its own, and the tick's
    // work is done here once a count that changed is in (see BackgroundCount).
    if (myChromeCount) myChromeCount->request();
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
    // A loop that stays busy for long must not pile up text the log would
    // drop anyway: keep the newest part, from a line's start. Cut only when
    // it has grown to twice the log's bound, so the copy is rare.
    if (myPendingLog.size() > 2 * kLogMaxChars) {
        qsizetype from =
            myPendingLog.indexOf(QLatin1String("\r\n"), myPendingLog.size() - kLogKeepChars);
        if (from < 0) from = myPendingLog.size() - kLogKeepChars;
        myPendingLog.remove(0, from);
        myPendingLogCut = true;
    }
}

void Form1::flushLog() {
    if (myPendingLog.isEmpty()) return;
    // Inserting at the document's end costs the same however long the log
    // has grown; the caret follows, and the newest text scrolls into view.
    QTextCursor end(messageArea->document());
    if (myPendingLogCut) {
        // Lines between the log and what is left of the pending text are
        // gone, so the log's older lines go too: no gap in the middle.
        end.select(QTextCursor::Document);
        end.insertText(QString::fromLatin1(texts::kOlderLinesDropped));
        myPendingLogCut = false;
    }
    end.movePosition(QTextCursor::End);
    end.insertText(myPendingLog);
    myPendingLog.clear();
    trimLog();
    messageArea->setTextCursor(end);
    messageArea->ensureCursorVisible();
}

void Form1::trimLog() {
    // The program runs for weeks; a log that only grew would end it. It keeps
    // the newest lines, far more than anyone scrolls back through, and one
    // line at the top says that older ones went. Past the bound the log is
    // cut back well below it, so a cut comes once per thousand lines or so
    // and costs no more per line than the lines themselves.
    QTextDocument* doc = messageArea->document();
    if (doc->blockCount() <= kLogMaxLines && doc->characterCount() <= kLogMaxChars) return;
    QTextBlock keep = doc->findBlockByNumber(std::max(1, doc->blockCount() - kLogKeepLines));
    const int charsFrom = doc->characterCount() - kLogKeepChars;
    if (keep.position() < charsFrom) {
        keep = doc->findBlock(charsFrom);
        // A line cut in two would show half a message: start at the next.
        if (keep.position() < charsFrom && keep.next().isValid()) keep = keep.next();
    }
    QTextCursor top(doc);
    top.setPosition(keep.position(), QTextCursor::KeepAnchor);
    top.insertText(QString::fromLatin1(texts::kOlderLinesDropped) + QLatin1Char('\n'));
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
    enterLog(QStringLiteral("\r\n") + fromBytes(msg));
}

void Form1::appendLogText(const std::string& text) {
    enterLog(fromBytes(text));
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
    showStatus(status_label, basic_mode_websock_status, fromBytes(lab), colorCode);
}

void Form1::setTuioLabel(const char* lab, int32_t colorCode) {
    showStatus(tuioStatusLabel, basic_mode_tuio_status, fromBytes(lab), colorCode);
    if (const char* text = texts::notificationText(colorCode))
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
    setAutoText(chromeLocationLabel, fromBytes(path));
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
        showBalloonTip(QString::fromLatin1(texts::kTrayTitle), msg, kBalloonMs);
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
                   QString::fromLatin1(texts::kRunningInBackground), kBalloonMs);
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

std::optional<int32_t> Form1::readPort(QLineEdit* box, const char* badPortFormat) {
    const QString text = box->text();
    const std::optional<int32_t> port = parsePortNumber(text.toUtf8().toStdString());
    if (port) return port;
    // Through the window operations, as the core's lines go: automatic mode,
    // which asks again on every attempt, shows a line that repeats only once
    // (and counts the rest), a click always answers.
    const QByteArray line = QString::fromLatin1(badPortFormat).arg(text).toLocal8Bit();
    Form1Instance::theInstance()->msgTxt(line.constData());
    return std::nullopt;
}

void Form1::listenCommand() {
    if (const auto port = readPort(server_port_textbox, texts::kBadServerPort))
        t_listenButtonClick(*port);
}

void Form1::connectTuioCommand() {
    if (const auto port = readPort(tuio_port_textbox, texts::kBadTuioPort)) t_tuio_connect(*port);
}

void Form1::listenButtonClick() {
    listenCommand();
}
void Form1::fake_listenButtonClick() {
    listenCommand();
}
void Form1::connect_to_tuio_button_click() {
    connectTuioCommand();
}
void Form1::fake_connect_to_tuio_button_click() {
    connectTuioCommand();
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
    // The text goes out as UTF-8, which a text frame must be, and stays in
    // the box.
    const QByteArray text = textBox1->text().toUtf8();
    t_force(text.constData());
    myTicks->commandRan();  // a failed send has closed the browser's socket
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
