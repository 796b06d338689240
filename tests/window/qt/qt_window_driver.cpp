// The scenarios' driver for the Qt view: the real Form1 on Qt's offscreen
// platform, its controls found by name, clicked with the mouse where they
// are on screen.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <cstdio>

#include "window/qt/Form1.h"
#include "window_driver.h"

namespace {

// Lets the scenarios work a real Form1 through the WindowDriver interface. Controls are looked up
// by object name at the time of the call, and input goes in as Qt events, direct calls or emitted
// signals. What the window posts to itself arrives when a scenario pumps the event loop or flushes
// the log. The optional log copy is a temporary file that the window writes and the driver reads,
// so both share one file position.
std::vector<std::string> split(const QString& text) {
    std::vector<std::string> lines;
    // Empty parts are kept: "a\n" gives "a" and "", and an empty text gives one empty line.
    for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
    return lines;
}

class QtWindowDriver : public WindowDriver {
  public:
    QtWindowDriver() {
        QObject::connect(&window_, &Form1::formClosed, [this] { closed_ = true; });
    }
    ~QtWindowDriver() override {
        // The window writes its copy's open line as it goes.
        windowOwned_.reset();
        // Closed after the window is gone, because the window still writes to this file while it
        // is destroyed.
        if (copy_ != nullptr) std::fclose(copy_);
    }

    FormLogic& window() override { return window_; }
    void show() override { window_.show(); }

    // A control of another kind, or a name that is not found, gives an empty string, as
    // qobject_cast passes null through.
    std::string text(const char* control) override {
        QWidget* w = find<QWidget>(control);
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
        if (auto* box = qobject_cast<QLineEdit*>(w)) return box->text().toStdString();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
        return std::string();
    }
    void setText(const char* box, const std::string& text) override {
        find<QLineEdit>(box)->setText(QString::fromStdString(text));
    }
    void click(const char* control) override {
        auto* button = find<QAbstractButton>(control);
        // A button inside a hidden panel also counts as not visible; click() still runs its
        // handlers, provided it is enabled.
        if (button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        else
            button->click();
    }
    bool checked(const char* checkBox) override { return find<QCheckBox>(checkBox)->isChecked(); }
    bool enabled(const char* control) override { return find<QWidget>(control)->isEnabled(); }
    bool shown(const char* control) override { return find<QWidget>(control)->isVisible(); }

    void press(Key key) override {
        // The window's own focus, which Qt keeps also while it is not the
        // active window (the offscreen platform may not activate it).
        QWidget* to = window_.focusWidget() != nullptr ? window_.focusWidget() : &window_;
        QTest::keyClick(to, key == Key::tab ? Qt::Key_Tab : Qt::Key_Space);
        QCoreApplication::processEvents();
    }
    std::string focused() override {
        QWidget* w = window_.focusWidget();
        return w != nullptr && w != &window_ ? w->objectName().toStdString() : std::string();
    }

    void pumpOnce() override {
        // Waits for the next event, but no longer than a short timer.
        QTimer wake;
        // Without this timer the wait below could block for ever in an idle window; with it, the
        // wait ends after about 10 ms.
        wake.setSingleShot(true);
        wake.start(10);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    bool timedTickArmed() override { return timer1()->isActive(); }
    void disarmLaterTick() override {
        // A tick with interval 0 is due at once and stays armed; one set for later is stopped.
        if (timer1()->isActive() && timer1()->interval() > 0) timer1()->stop();
    }

    std::vector<std::string> logLines() override {
        // Log text may still be waiting in a queued call, so it is delivered first; shownLogLines
        // leaves it waiting.
        flushLog();
        return shownLogLines();
    }
    std::vector<std::string> shownLogLines() override { return split(log()->toPlainText()); }
    std::size_t logCharacters() override {
        // Qt counts the closing paragraph separator too, so an empty log gives 1.
        return std::size_t(log()->document()->characterCount());
    }
    bool logCaretAtEnd() override { return log()->textCursor().atEnd(); }
    void resetLog(const std::string& text) override {
        log()->setPlainText(QString::fromStdString(text));
    }
    // Delivers the window's queued calls alone, without running timers or handling input.
    void flushLog() override { QCoreApplication::sendPostedEvents(&window_, QEvent::MetaCall); }

    void minimise() override { window_.showMinimized(); }
    // A window put away in the tray is hidden rather than minimised, so either state counts.
    bool minimised() override { return window_.isMinimized() || window_.isHidden(); }
    bool closed() override { return closed_; }
    void clickTrayIcon() override {
        // Emitting the signal directly stands in for a click and needs no real tray.
        emit window_.findChild<QSystemTrayIcon*>(QStringLiteral("theNotifyIcon"))
            ->activated(QSystemTrayIcon::Trigger);
    }
    void chooseTrayItem(const char* text) override {
        QMenu* menu =
            window_.findChild<QSystemTrayIcon*>(QStringLiteral("theNotifyIcon"))->contextMenu();
        // As when it opens: its items take their states.
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (action->text() == QLatin1String(text)) action->trigger();
    }

    void startLogCopy() override {
        copy_ = std::tmpfile();
        window_.mirrorLogTo(copy_);
    }
    std::string logCopy() override {
        if (copy_ == nullptr) return std::string();
        std::fflush(copy_);
        std::rewind(copy_);
        std::string all;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, copy_)) > 0) all.append(buf, n);
        // Puts the position back at the end, so the window's next line is appended; C also
        // requires a repositioning between reading and writing.
        std::fseek(copy_, 0, SEEK_END);
        return all;
    }

  private:
    template <class Widget>
    Widget* find(const char* name) {
        // Searches nested children too, and gives null when the name or the type does not match.
        return window_.findChild<Widget*>(QLatin1String(name));
    }
    QTimer* timer1() { return window_.findChild<QTimer*>(QStringLiteral("timer1")); }
    QPlainTextEdit* log() { return find<QPlainTextEdit>("messageArea"); }

    // Must stay declared before window_, which is bound to the object it holds, as members are
    // initialised in order of declaration.
    std::unique_ptr<Form1> windowOwned_ = std::make_unique<Form1>();
    Form1& window_ = *windowOwned_;
    std::FILE* copy_ = nullptr;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<WindowDriver> makeWindowDriver() {
    return std::make_unique<QtWindowDriver>();
}
