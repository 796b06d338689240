#include "window/qt/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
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
#include "window/control_tables.h"
#include "window/log_mirror.h"
#include "window/qt/autoscale.h"
#include "window/qt/copy_claim.h"
#include "window/qt/link_label.h"
#include "window/qt/tick_scheduler.h"
#include "window/single_copy.h"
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

    Form1Instance::setTheInstance(this);
    // myChromeInstances (999) and myChromeLocation ("") start in the launcher.
}

Form1::~Form1() {
    // The count's thread ends first: nothing is handed to a window going away.
    stopChromeCount();
    // The timers and the tray icon go first, so no tick runs into a window
    // that is half gone and the icon leaves the notification area.
    ticks().stop();
    delete components;
    components = nullptr;
    delete myTrayMenu;
    myTrayMenu = nullptr;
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
    chrome_check_timer->setInterval(int(kChromeCheckInterval.count()));
    myTicks = new TickScheduler(*timer1, ticks(), components);
    theNotifyIcon = new QSystemTrayIcon(QIcon(QString::fromLatin1(kNotifyIconKey)), components);
    theNotifyIcon->setObjectName(QStringLiteral("theNotifyIcon"));
    theNotifyIcon->setToolTip(QString::fromLatin1(texts::kTrayTitle));
    // No child of the window's: a menu of its own, which the window deletes
    // after the icon that shows it.
    myTrayMenu = new QMenu();
    myTrayMenu->setObjectName(QStringLiteral("trayMenu"));
    for (const tray_menu::Item& item : tray_menu::kItems) {
        QAction* action = myTrayMenu->addAction(QString::fromLatin1(item.text));
        const tray_menu::Command command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { trayCommand(command); });
    }
    myOpenLogFolder = myTrayMenu->addAction(QString::fromLatin1(tray_menu::kOpenLogFolder));
    myOpenLogFolder->setObjectName(QStringLiteral("openLogFolder"));
    myOpenLogFolder->setVisible(false);
    connect(myOpenLogFolder, &QAction::triggered, this, [this] { openLogFolder(); });
    theNotifyIcon->setContextMenu(myTrayMenu);

    buildFromTables();
}

void Form1::buildFromTables() {
    const AutoScale scale(font());
    // The outer size is fixed, so the user cannot resize the window. What the
    // program controls is the client area; the frame is the window manager's.
    setFixedSize(scale.size(tables::kWindow.clientWidth, tables::kWindow.clientHeight));

    // Back to front, so each control lies in front of those made before it;
    // the window's region comes first, so each panel exists before its own.
    std::map<std::string, QWidget*>& controls = myControls;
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

    bindControls();
    // The basic view at start: what its panel covers is hidden.
    applyView();
}

template <class Widget>
void Form1::bind(Widget*& field, const char* name) {
    field = qobject_cast<Widget*>(controlNamed(name));
    // A field whose row is missing or of another kind is a fault of the tables.
    if (field == nullptr) throw std::logic_error(std::string("no control of its kind: ") + name);
}

void Form1::bindControls() {
    bind(advancedButton, "advancedButton");
    bind(chromeLocationLabel, "chromeLocationLabel");
    bind(control_hide_panel, "control_hide_panel");
    bind(automatic_check_box, "automatic_check_box");
    bind(label6, "label6");
    bind(log_traffic_check_box, "log_traffic_check_box");
    bind(status_label, "status_label");
    bind(label4, "label4");
    bind(textBox1, "textBox1");
    bind(close_server_button, "close_server_button");
    bind(label3, "label3");
    bind(listen_button, "listen_button");
    bind(label2, "label2");
    bind(messageArea, "messageArea");
    bind(panel1, "panel1");
    bind(server_port_textbox, "server_port_textbox");
    bind(label1, "label1");

    bind(label5, "label5");
    bind(tuioStatusLabel, "tuioStatusLabel");
    bind(disconnect_button, "disconnect_button");
    bind(connect_button, "connect_button");
    bind(tuio_port_textbox, "tuio_port_textbox");
    bind(tuio_port_label, "tuio_port_label");

    bind(linkLabel1, "linkLabel1");
    bind(troubleshooting_link_label, "troubleshooting_link_label");
    bind(label11, "label11");
    bind(basic_mode_tuio_status, "basic_mode_tuio_status");
    bind(label10, "label10");
    bind(basic_mode_websock_status, "basic_mode_websock_status");
    bind(label9, "label9");
    bind(label8, "label8");
    bind(label7, "label7");
    bind(chromeLaunchButton, "chromeLaunchButton");
}

void Form1::attachHandlers() {
    // Attached only now, after every initial state: ticking "Automatic mode"
    // while building must not run its handler.
    // A count that changed reaches the watcher on this thread through the
    // event loop, as the watcher timer's own event would (its clock runs on
    // the counting thread); one still in the queue when the window goes is
    // dropped with the timer.
    startChromeCount([this](int32_t n) {
        QMetaObject::invokeMethod(
            chrome_check_timer, [this, n] { chromeCounted(n); }, Qt::QueuedConnection);
    });
    connect(theNotifyIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A click shows the window as Show does; a double-click
                // restores it as it always has.
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    trayIconClicked();
            });
    // "Launch Chrome" follows the launch button each time the menu opens.
    connect(myTrayMenu, &QMenu::aboutToShow, this, [this] {
        const QList<QAction*> actions = myTrayMenu->actions();
        for (std::size_t i = 0; i < tray_menu::kItemCount && i < std::size_t(actions.size()); ++i)
            if (tray_menu::kItems[i].command == tray_menu::Command::launchChrome)
                actions[qsizetype(i)]->setEnabled(chromeLaunchButton->isEnabled());
        myOpenLogFolder->setVisible(!logFilePath().empty());
    });
    // The log's own menu: the editor's, and the log file's folder with one.
    messageArea->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(messageArea, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = messageArea->createStandardContextMenu();
        menu->setObjectName(QStringLiteral("logMenu"));
        if (!logFilePath().empty()) {
            menu->addSeparator();
            connect(menu->addAction(QString::fromLatin1(tray_menu::kOpenLogFolder)),
                    &QAction::triggered, this, [this] { openLogFolder(); });
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(messageArea->mapToGlobal(at));
    });
    connect(advancedButton, &QPushButton::clicked, this, [this] { advancedButton_Click(); });
    connect(automatic_check_box, &QCheckBox::toggled, this,
            [this](bool checked) { autoModeCheckChange(checked); });
    connect(log_traffic_check_box, &QCheckBox::toggled, this,
            [this](bool checked) { logTUIOTraffic(checked); });
    textBox1->installEventFilter(this);
    connect(close_server_button, &QPushButton::clicked, this, [this] { closeServerButtonClick(); });
    connect(listen_button, &QPushButton::clicked, this, [this] { listenButtonClick(); });
    connect(disconnect_button, &QPushButton::clicked, this, [this] { discoTuioButtonClick(); });
    connect(connect_button, &QPushButton::clicked, this,
            [this] { connect_to_tuio_button_click(); });
    connect(linkLabel1, &LinkLabel::LinkClicked, this,
            [this] { launcher.linkLabel1_LinkClicked(); });
    connect(troubleshooting_link_label, &LinkLabel::LinkClicked, this,
            [this] { launcher.troubleshooting_link_label_LinkClicked(); });
    connect(chromeLaunchButton, &QPushButton::clicked, this,
            [this] { launcher.chromeLaunchButton_Click(); });
}

QWidget* Form1::controlNamed(const char* name) const {
    const auto found = myControls.find(name);
    // A control the logic names that the tables lack is a fault of the tables.
    if (found == myControls.end()) throw std::logic_error(std::string("no control: ") + name);
    return found->second;
}

// --- lifecycle ---------------------------------------------------------------

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The load handler runs once, just before the window first appears.
    loadOnce();
}

void Form1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit formClosed();
}

// --- the message log ------------------------------------------------------------

namespace {

QString shown(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The log's box as the message log fills and trims it: a document whose
// lines are its blocks, one character for each line break.
class DocumentLog : public LogBox {
  public:
    explicit DocumentLog(QPlainTextEdit& area) : area_(area), doc_(*area.document()) {}
    std::size_t characters() override { return std::size_t(doc_.characterCount()); }
    std::size_t lineBreakLength() override { return 1; }
    std::size_t lines() override { return std::size_t(doc_.blockCount()); }
    std::size_t lineStart(std::size_t n) override {
        const QTextBlock block = doc_.findBlockByNumber(int(n));
        return block.isValid() ? std::size_t(block.position()) : characters();
    }
    std::optional<std::size_t> lineStartFrom(std::size_t at) override {
        const QTextBlock block = doc_.findBlock(int(at));
        if (block.isValid() && std::size_t(block.position()) == at) return at;
        if (block.isValid() && block.next().isValid()) return std::size_t(block.next().position());
        return std::nullopt;
    }
    void replaceAll(const std::u16string& text) override {
        QTextCursor all(&doc_);
        all.select(QTextCursor::Document);
        all.insertText(shown(text));
    }
    void append(const std::u16string& text) override {
        // Inserting at the document's end costs the same however long the
        // log has grown.
        QTextCursor end(&doc_);
        end.movePosition(QTextCursor::End);
        end.insertText(shown(text));
    }
    void replaceFront(std::size_t end, const std::u16string& line) override {
        QTextCursor top(&doc_);
        top.setPosition(int(end), QTextCursor::KeepAnchor);
        top.insertText(shown(line) + QLatin1Char('\n'));
    }
    void showEnd() override {
        QTextCursor end(&doc_);
        end.movePosition(QTextCursor::End);
        area_.setTextCursor(end);
        area_.ensureCursorVisible();
    }

  private:
    QPlainTextEdit& area_;
    QTextDocument& doc_;
};

}  // namespace

bool Form1::askForLogFlush() {
    return QMetaObject::invokeMethod(this, &Form1::flushLog, Qt::QueuedConnection);
}

void Form1::flushLog() {
    DocumentLog box(*messageArea);
    flushLogInto(box);
}

std::u16string Form1::logBoxText() {
    return messageArea->toPlainText().toStdU16String();
}

void Form1::mirrorLogTo(std::FILE* out) {
    copyLogTo(LogMirror::to(out));
}

// --- status labels, buttons, boxes and panels ----------------------------------

void Form1::showLabelText(const char* label, const std::u16string& text) {
    myLabelSizes.show(*qobject_cast<QLabel*>(controlNamed(label)), shown(text));
}

void Form1::paintLabel(const char* label, const StatusColour& colour) {
    auto* w = qobject_cast<QLabel*>(controlNamed(label));
    // "Control" is the palette's normal background, which is what the
    // labels show at start.
    paintBackground(w, colour.control ? QApplication::palette(w).color(QPalette::Window)
                                      : QColor(colour.r, colour.g, colour.b));
}

void Form1::setControlText(const char* control, const std::u16string& text) {
    QWidget* w = controlNamed(control);
    if (auto* box = qobject_cast<QLineEdit*>(w))
        box->setText(shown(text));
    else if (auto* button = qobject_cast<QPushButton*>(w))
        button->setText(shown(text));
}

std::string Form1::boxText(const char* box) {
    return qobject_cast<QLineEdit*>(controlNamed(box))->text().toStdString();
}

void Form1::enableControl(const char* control, bool enabled) {
    controlNamed(control)->setEnabled(enabled);
}

bool Form1::isChecked(const char* checkBox) {
    return qobject_cast<QCheckBox*>(controlNamed(checkBox))->isChecked();
}

void Form1::setChecked(const char* checkBox, bool checked) {
    auto* box = qobject_cast<QCheckBox*>(controlNamed(checkBox));
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

bool Form1::panelShown(const char* panel) {
    return !controlNamed(panel)->isHidden();
}

void Form1::showPanel(const char* panel, bool shownNow) {
    controlNamed(panel)->setVisible(shownNow);
}

void Form1::showControl(const char* control, bool shownNow) {
    controlNamed(control)->setVisible(shownNow);
}

// --- tray ------------------------------------------------------------------------

void Form1::setTrayToolTip(const std::u16string& text) {
    theNotifyIcon->setToolTip(shown(text));
}

bool Form1::windowMinimised() {
    return isMinimized();
}

bool Form1::showTrayIcon() {
    if (!notificationAreaAvailable()) return false;
    theNotifyIcon->setVisible(true);
    return true;
}

void Form1::showBalloon(const std::u16string& title, const std::u16string& text) {
    showBalloonTip(shown(title), shown(text), kBalloonMs);
}

bool Form1::notificationAreaAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Form1::showBalloonTip(const QString& title, const QString& text, int timeoutMs) {
    theNotifyIcon->showMessage(title, text, QSystemTrayIcon::NoIcon, timeoutMs);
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

void Form1::trayCommand(tray_menu::Command command) {
    switch (command) {
        case tray_menu::Command::show:
            trayIconClicked();
            break;
        case tray_menu::Command::launchChrome:
            if (chromeLaunchButton->isEnabled()) launcher.chromeLaunchButton_Click();
            break;
        case tray_menu::Command::exit:
            close();
            break;
    }
}

// --- a later start on the same ports --------------------------------------------

void Form1::answerLaterStarts(CopyClaim& claim) {
    auto* requests = new QSocketNotifier(claim.requestSocket(), QSocketNotifier::Read, components);
    connect(requests, &QSocketNotifier::activated, this, [this, &claim] {
        if (claim.takeRequests()) bringToFront();
    });
}

void Form1::bringToFront() {
    msgTxt(single_copy::kBroughtToFront);
    trayIconClicked();
}

// --- the force-send box ---------------------------------------------------------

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
    if (!autoRepeat) forceSendEnterReleased();
    return true;
}
