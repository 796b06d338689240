#include "window/console/console_window.h"

#include <stdexcept>
#include <utility>

#include "core/AppContainer.h"
#include "window/control_tables.h"
#include "window/display_text.h"

namespace tables = window_tables;

namespace {

// The log's box, which here keeps nothing: every line is already out on
// standard output, and a box nobody can see would only hold memory.
class NoLogBox : public LogBox {
  public:
    std::size_t characters() override { return 0; }
    std::size_t lineBreakLength() override { return 1; }
    std::size_t lines() override { return 0; }
    std::size_t lineStart(std::size_t) override { return 0; }
    std::optional<std::size_t> lineStartFrom(std::size_t) override { return std::nullopt; }
    void replaceAll(const std::u16string&) override {}
    void append(const std::u16string&) override {}
    void replaceFront(std::size_t, const std::u16string&) override {}
    void showEnd() override {}
};

// The counts that wait for the loop: one a second at most arrives, and only
// a changed one; far more than this means the loop is stuck, and the newest
// are what matter.
constexpr std::size_t kMostCountsWaiting = 64;

}  // namespace

ConsoleWindow::ConsoleWindow() {
    for (const tables::Region& region : tables::kRegions) {
        for (const tables::Control& row : region) {
            Control c;
            if (row.text != nullptr) c.text = display_text::fromBytes(row.text);
            c.enabled = row.state != tables::State::disabled;
            c.checked = row.state == tables::State::checked;
            myControls[row.name] = c;
        }
    }
    myInitialLog = control("messageArea").text;
    // The basic view, as the windows start in it.
    applyView();
    // Attached only now, after every initial state, as the windows do.
    startChromeCount([this](int32_t n) {
        {
            const std::lock_guard<std::mutex> lock(myCountsMutex);
            if (myCounts.size() >= kMostCountsWaiting) myCounts.erase(myCounts.begin());
            myCounts.push_back(n);
        }
        myCounted.signal();
    });
    ticks().attach(myTickLoop);
    Form1Instance::setTheInstance(this);
}

ConsoleWindow::~ConsoleWindow() {
    // The count's thread ends first: nothing is handed to a window going away.
    stopChromeCount();
    ticks().stop();
    myTickLoop.stop();
    if (Form1Instance::theInstance() == this) Form1Instance::setTheInstance(nullptr);
}

// --- the loop's part that is the same everywhere ------------------------------

void ConsoleWindow::run() {
    while (turn()) {
    }
    // What the log still holds goes out, as a window's box would get it.
    flushLog();
}

void ConsoleWindow::takeCounts() {
    myCounted.clear();
    std::vector<int32_t> counts;
    {
        const std::lock_guard<std::mutex> lock(myCountsMutex);
        counts.swap(myCounts);
    }
    for (const int32_t n : counts) chromeCounted(n);
}

void ConsoleWindow::flushLog() {
    myFlushAsked = false;
    myLogFlushed = true;
    NoLogBox box;
    flushLogInto(box);
}

bool ConsoleWindow::askForLogFlush() {
    myFlushAsked = true;
    return true;
}

std::u16string ConsoleWindow::logBoxText() {
    // The box's text until the log first goes in; nothing is kept after.
    return myLogFlushed ? std::u16string() : myInitialLog;
}

// --- the controls as values ------------------------------------------------------

ConsoleWindow::Control& ConsoleWindow::control(const char* name) {
    const auto found = myControls.find(name);
    // A control the logic names that the tables lack is a fault of the tables.
    if (found == myControls.end()) throw std::logic_error(std::string("no control: ") + name);
    return found->second;
}

const ConsoleWindow::Control& ConsoleWindow::control(const char* name) const {
    return const_cast<ConsoleWindow*>(this)->control(name);
}

std::string ConsoleWindow::controlText(const char* name) const {
    return display_text::toUtf8(control(name).text);
}

bool ConsoleWindow::controlEnabled(const char* name) const {
    return control(name).enabled;
}

void ConsoleWindow::showLabelText(const char* label, const std::u16string& text) {
    control(label).text = text;
}

void ConsoleWindow::paintLabel(const char*, const StatusColour&) {}

void ConsoleWindow::setControlText(const char* name, const std::u16string& text) {
    control(name).text = text;
}

std::string ConsoleWindow::boxText(const char* box) {
    return display_text::toUtf8(control(box).text);
}

void ConsoleWindow::enableControl(const char* name, bool enabled) {
    control(name).enabled = enabled;
}

bool ConsoleWindow::isChecked(const char* checkBox) {
    return control(checkBox).checked;
}

void ConsoleWindow::setChecked(const char* checkBox, bool checked) {
    control(checkBox).checked = checked;
}

bool ConsoleWindow::panelShown(const char* panel) {
    return control(panel).shown;
}

void ConsoleWindow::showPanel(const char* panel, bool shown) {
    control(panel).shown = shown;
}

void ConsoleWindow::showControl(const char* name, bool shown) {
    control(name).shown = shown;
}

// No desktop, so no notification area: nothing to minimise into.
void ConsoleWindow::setTrayToolTip(const std::u16string&) {}
bool ConsoleWindow::windowMinimised() {
    return false;
}
bool ConsoleWindow::showTrayIcon() {
    return false;
}
void ConsoleWindow::showBalloon(const std::u16string&, const std::u16string&) {}
