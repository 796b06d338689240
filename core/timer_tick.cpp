// The service tick: the program's main loop step, run on the user-interface
// thread whenever it has work (see core/tick_schedule.h). Every socket call
// it makes returns at once, so one run never stalls the window.
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/AppContainer.h"
#include "core/control.h"
#include "core/event_line.h"
#include "core/texts.h"
#include "core/window_ops.h"
#include "platform/format.h"

namespace {

WindowOperations& window() {
    return *Form1Instance::theInstance();
}

// Stands in front of the window while automatic mode makes an attempt, so
// that every line the attempt logs (its own message, the server's, the
// window's about a port box) passes here. Lines are held back for as long
// as they are what the last failed attempt logged; the first that differs
// lets them all through. Everything else goes straight to the window.
class AttemptLog : public WindowOperations {
  public:
    AttemptLog(WindowOperations& window, const AppContainer::AutomaticRetry& last)
        : window_(window), last_(last) {
        Form1Instance::setTheInstance(this);
    }
    ~AttemptLog() override { Form1Instance::setTheInstance(&window_); }
    AttemptLog(const AttemptLog&) = delete;
    AttemptLog& operator=(const AttemptLog&) = delete;

    void msgTxt(const char* msg) override {
        lines_.emplace_back(msg);
        if (shown_) {
            window_.msgTxt(msg);
        } else if (lines_.size() > last_.lines.size() ||
                   last_.lines[lines_.size() - 1] != lines_.back()) {
            showAll();
        }
    }
    // Lets what was held back through, after the count of the repeats.
    void showAll() {
        if (shown_) return;
        shown_ = true;
        if (last_.repeats > 0) {
            char line[coretext::kShortLineSize];
            platform::formatBounded(line, sizeof line, coretext::kAutoRepeated, last_.repeats);
            window_.msgTxt(line);
        }
        for (const std::string& held : lines_) window_.msgTxt(held.c_str());
    }
    // True when the attempt logged exactly what the last failed one did.
    bool repeated() const { return !shown_ && lines_.size() == last_.lines.size(); }
    std::vector<std::string>& lines() { return lines_; }

    void setStatusLabel(const char* lab, int32_t colorCode) override {
        window_.setStatusLabel(lab, colorCode);
    }
    void setTuioLabel(const char* lab, int32_t colorCode) override {
        window_.setTuioLabel(lab, colorCode);
    }
    void modifyListenButton(bool flag) override { window_.modifyListenButton(flag); }
    void modifyCloseServerButton(bool flag) override { window_.modifyCloseServerButton(flag); }
    void modifyConnectTuioButton(bool flag) override { window_.modifyConnectTuioButton(flag); }
    void fake_listenButtonClick() override { window_.fake_listenButtonClick(); }
    void fake_connect_to_tuio_button_click() override {
        window_.fake_connect_to_tuio_button_click();
    }

  private:
    WindowOperations& window_;
    const AppContainer::AutomaticRetry& last_;
    std::vector<std::string> lines_;
    bool shown_ = false;
};

// Automatic mode no longer repeats the failing attempt: say how often it
// failed unseen, and forget it.
void endRepeats() {
    AppContainer::AutomaticRetry& retry = app.autoRetry;
    if (retry.state < 0) return;
    if (retry.repeats > 0) {
        char line[coretext::kShortLineSize];
        platform::formatBounded(line, sizeof line, coretext::kAutoRepeated, retry.repeats);
        window().msgTxt(line);
    }
    retry = AppContainer::AutomaticRetry{};
}

// One attempt of automatic mode in server state s: its message, then the
// command. Returns whether it succeeded; false as well when the last failure
// was too recent to try again yet.
template <class Command, class Succeeded>
bool automaticAttempt(int32_t s, const char* message, Command command, Succeeded succeeded) {
    AppContainer::AutomaticRetry& retry = app.autoRetry;
    const auto now = std::chrono::steady_clock::now();
    if (retry.state != s) {
        endRepeats();
    } else if (now < retry.notBefore) {
        return false;
    }
    bool ok;
    {
        AttemptLog log(window(), retry);
        log.msgTxt(message);
        command();
        ok = succeeded();
        if (!ok && log.repeated()) {
            ++retry.repeats;
        } else {
            log.showAll();
            retry.repeats = 0;
            retry.lines = std::move(log.lines());
        }
    }
    if (ok) {
        retry = AppContainer::AutomaticRetry{};
    } else {
        retry.state = s;
        retry.notBefore = now + AppContainer::kAutoRetryInterval;
    }
    return ok;
}

// The raw TUIO endpoint (--tuio-ws-port): opened when it is not (again a
// second after a failure), polled, and its pages shown when their number
// changes.
void serveTuioPages() {
    if (app.tuioWsPort == 0) return;
    TuioWebSocket& endpoint = app.tuioWs;
    const auto now = std::chrono::steady_clock::now();
    if (!endpoint.listening() && now >= app.tuioWsRetryAt &&
        !endpoint.listen(static_cast<uint16_t>(app.tuioWsPort)))
        app.tuioWsRetryAt = now + std::chrono::seconds(1);
    endpoint.poll();
    const std::size_t shown =
        endpoint.listening() ? endpoint.openPages() : AppContainer::kTuioWsClosed;
    if (shown != app.tuioWsShown) {
        app.tuioWsShown = shown;
        showTuioStatus(app.tuioLabelText, app.tuioLabelColor);
    }
}

// Pages of the raw endpoint are open: TUIO is wanted whatever the line port's
// state. Returns true when the tick ends here.
bool connectTuioForRawPages(int32_t s) {
    if (app.tuioClientConnected()) {
        endRepeats();
        return false;
    }
    automaticAttempt(
        s, coretext::kAutoConnectTuioForRaw, [] { window().fake_connect_to_tuio_button_click(); },
        [] { return app.tuioClientConnected(); });
    return false;
}

// Automatic mode, decided on the state read at the start of the tick.
// Returns true when the tick ends here.
bool automaticStep(int32_t s) {
    switch (s) {
        case ServerSocket::notListening:
            // Until the listening socket is open there is nothing else to do.
            automaticAttempt(
                s, coretext::kAutoListen, [] { window().fake_listenButtonClick(); },
                [] { return app.server.state() != ServerSocket::notListening; });
            return true;
        case ServerSocket::listening:
            if (app.tuioWs.openPages() > 0) return connectTuioForRawPages(s);
            endRepeats();
            // The browser has gone: drop TUIO (connected or not) until the next.
            if (!app.holdsTuioClient()) return false;
            window().msgTxt(coretext::kAutoDropTuio);
            t_tuio_disconnect();
            return true;
        case ServerSocket::active:
            if (app.tuioClientConnected()) {
                endRepeats();
                return false;
            }
            // A tick that brings TUIO up sends nothing more. One whose attempt
            // failed (or waits to try again) goes on serving the browser:
            // ending it here would keep the browser from ever being read
            // again, so a browser that left would never be noticed and the
            // retries would never stop. The failed client is replaced by the
            // next attempt.
            return automaticAttempt(
                s, coretext::kAutoConnectTuio, [] { window().fake_connect_to_tuio_button_click(); },
                [] { return app.tuioClientConnected(); });
        default:
            if (app.tuioWs.openPages() > 0) return connectTuioForRawPages(s);
            endRepeats();
            return false;
    }
}

// The browser that was active has gone (it closed, a send failed, or the
// server was shut). What was queued for it would mean nothing to the next
// one, which never got an "A" line for those cursors: it is dropped with one
// line, counting `unsent` records the drain had already taken. Removals
// queued since it left stay for the next browser.
void pageLeft(std::size_t unsent) {
    const std::size_t dropped = unsent + app.dropCursorsOfGonePage();
    app.cursorsOnPage.clear();
    app.objectsOnPage.clear();
    app.pageServed = false;
    app.pagesOnStatus = 0;
    if (dropped == 0) return;
    char line[coretext::kShortLineSize];
    platform::formatBounded(line, sizeof line, coretext::kUnsentDropped, dropped);
    window().msgTxt(line);
}

// With several pages (--pages): the status says how many are active, when
// that changed and one is.
void showPageCount() {
    const std::size_t active = app.server.activePages();
    if (active == 0) {
        // The last served page has gone while another is still in its
        // handshake: the status says so, as it does for the first page.
        constexpr std::size_t kNegotiatingShown = static_cast<std::size_t>(-1);
        if (app.server.state() == ServerSocket::connected &&
            app.pagesOnStatus != kNegotiatingShown) {
            window().setStatusLabel(coretext::kStatusNegotiating, WindowOperations::colorYellow);
            app.pagesOnStatus = kNegotiatingShown;
        }
        return;
    }
    if (active == app.pagesOnStatus) return;
    app.pagesOnStatus = active;
    char label[coretext::kShortLineSize];
    platform::formatBounded(label, sizeof label, coretext::kStatusActivePages, active,
                            app.server.pageLimit);
    window().setStatusLabel(label, WindowOperations::colorGreen);
}

// The frames of one drain keep at most this many records' room between
// drains; a burst's larger buffer is given back.
constexpr std::size_t kDrainKeepCapacity = 2 * AppContainer::kCoalesceMovesAbove;

// Sends every queued cursor record, oldest first, and empties the queue. A
// failed send drops the browser, and with it the rest of the drain.
//
// The records are taken out under the lock and sent after it is released:
// the receive thread must never wait for the network, or a burst of touch
// events would overflow its socket while a long drain is on the wire. What
// arrives meanwhile is sent by the next tick, as it would be had it come
// after the drain. The two vectors trade places, so neither reallocates once
// grown.
//
// The frames of one drain leave together, in one send of the server's batch
// (more only past its size), rather than one send each: the same bytes, a
// fraction of the system calls and packets.
void sendCursors(std::vector<BasicCursor>& sending) {
    char line[coretext::kEventLineSize];
    for (const BasicCursor& cursor : sending) {
        formatEventLine(cursor, line, sizeof line);
        if (!app.server.addFrame(line)) break;
    }
    const std::size_t sent = app.server.sendFrames();
    // Only what the browser really got counts as on the page.
    for (std::size_t i = 0; i < sent; ++i) {
        const BasicCursor& cursor = sending[i];
        if (cursor.kind != 'c') {
            const int64_t key = AppContainer::objectKey(cursor.kind, std::atoi(cursor.id.c_str()));
            if (cursor.op == coretext::kOpRemoved)
                app.objectsOnPage.erase(key);
            else
                app.objectsOnPage.insert_or_assign(key, cursor);
            continue;
        }
        if (cursor.op == coretext::kOpAdded)
            app.cursorsOnPage.insert(std::atoi(cursor.id.c_str()));
        else if (cursor.op == coretext::kOpRemoved)
            app.cursorsOnPage.erase(std::atoi(cursor.id.c_str()));
    }
    // The failed send logged why; the rest goes with the browser.
    if (sent < sending.size()) pageLeft(sending.size() - sent);
    sending.clear();
    if (sending.capacity() > kDrainKeepCapacity) std::vector<BasicCursor>().swap(sending);
}

void sendQueuedCursors() {
    static std::vector<BasicCursor> sending;
    app.takeCursors(sending);
    sendCursors(sending);
}

// Pages that have just joined beside others (--pages): what was queued goes
// to the pages already served, then each new one is told of the fingers
// down once that has gone out, and from then on every page gets the same
// lines. With none served before, what was queued meant nothing to anyone
// there: removals of fingers no page was told of.
void welcomeJoiningPages() {
    static std::vector<BasicCursor> sending;
    std::vector<BasicCursor> down;
    app.takeCursorsAndTouchesDown(sending, down);
    if (app.server.activePages() > app.server.joiningPages()) {
        sendCursors(sending);
    } else {
        sending.clear();
    }
    std::vector<std::string> lines;
    char line[coretext::kEventLineSize];
    for (const BasicCursor& cursor : down) {
        formatEventLine(cursor, line, sizeof line);
        lines.emplace_back(line);
    }
    app.server.welcomeJoiningPages(lines);
    // Every page served now was told of exactly these.
    app.cursorsOnPage.clear();
    if (app.server.state() != ServerSocket::active) return;
    for (const BasicCursor& cursor : down) app.cursorsOnPage.insert(std::atoi(cursor.id.c_str()));
}

void showQueuedLog() {
    static std::vector<std::string> showing;
    const std::size_t dropped = app.takeLog(showing);
    if (dropped > 0) {
        char line[coretext::kListenerLineSize];
        platform::formatBounded(line, sizeof line, coretext::kPendingLogDropped, dropped);
        window().msgTxt(line);
    }
    for (const std::string& text : showing) window().msgTxt(text.c_str());
    showing.clear();
}

// The window's Listen and Close Server buttons and the status follow the
// state the tick acts on, when it differs from the last one acted on.
void showServerStateChange(int32_t s) {
    if (app.lastServerState == s) return;
    if (s == ServerSocket::listening) {
        window().modifyListenButton(false);
        window().setStatusLabel(coretext::kStatusListening, WindowOperations::colorCyan);
        window().modifyCloseServerButton(true);
    }
    app.lastServerState = s;
}

// Takes in a browser waiting on the listening socket, if one is.
void acceptBrowser() {
    app.server.acceptClient();
    if (app.server.state() == ServerSocket::connected) {
        window().setStatusLabel(coretext::kStatusNegotiating, WindowOperations::colorYellow);
        app.lastServerState = ServerSocket::connected;
    }
}

// A page has just completed its handshake, in server state s. The tick that
// completes it sends nothing; queued records go out with the next one.
void handshakeCompleted(int32_t s) {
    app.lastServerState = app.server.state();
    if (app.server.pageLimit > 1) {
        // Another page joined those served: what they were told stays.
        if (!app.pageServed) app.cursorsOnPage.clear();
        app.pageServed = true;
        welcomeJoiningPages();
        showPageCount();
        return;
    }
    window().setStatusLabel(coretext::kStatusActive, WindowOperations::colorGreen);
    app.pageServed = true;
    app.cursorsOnPage.clear();
    app.objectsOnPage.clear();
    // TUIO may have been open before this page came (--tuio-ws-port):
    // the next drain first tells it of the fingers down.
    // (A page that sent its handshake again is no new page.)
    if (s == ServerSocket::connected && app.joiningPageLearnsTouchesDown())
        app.queueTouchesDownForJoiningPage();
}

// The served pages get what was queued for them.
void sendToPages() {
    if (app.server.pageLimit > 1) showPageCount();

    // readData may have dropped the browser: look again.
    if (app.server.state() == ServerSocket::active) sendQueuedCursors();
}

// A client that was connected and no longer says so has lost its socket or
// thread. One that never connected is left to automatic mode or to the user.
void checkTuioHealth() {
    if (app.holdsTuioClient() && app.tuioConnected && !app.tuioClientConnected()) {
        window().msgTxt(coretext::kTuioUnhealthy);
        t_tuio_disconnect();
    }
}

}  // namespace

void t_timerTick() {
    // Whatever the receive thread queues from here on is after this tick's
    // look at the queues, and wakes the next.
    app.tickWakeupPending = false;

    // The first tick only starts the socket library; a failed start is tried
    // again on every tick.
    if (!ServerSocket::ourInitialized) {
        ServerSocket::initSocket();
        return;
    }

    // Before anything else: a new browser may become active further down,
    // and nothing queued for the one that left may reach it.
    if (app.pageServed && app.server.state() != ServerSocket::active) pageLeft(0);

    serveTuioPages();

    const int32_t s = app.server.state();
    if (app.automaticMode) {
        if (automaticStep(s)) return;
    } else {
        endRepeats();
    }
    showServerStateChange(s);
    if (s == ServerSocket::listening) {
        acceptBrowser();
        return;
    }
    if ((s == ServerSocket::connected || s == ServerSocket::active) &&
        app.server.readData() == ServerSocket::handshakeDone) {
        handshakeCompleted(s);
        return;
    }
    sendToPages();
    checkTuioHealth();
    showQueuedLog();
}
