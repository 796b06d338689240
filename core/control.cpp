// The control operations behind the window's commands. Each keeps the
// window's buttons, labels and log in step with what it did.
#include "core/control.h"

#include <cstring>
#include <mutex>

#include "core/AppContainer.h"
#include "core/event_line.h"
#include "core/texts.h"
#include "platform/format.h"
#include "platform/utf8.h"
#include "window/window_ops.h"

namespace {

WindowOperations& window() {
    return *Form1Instance::theInstance();
}

// The TUIO client that reported the fingers on the page is going, and no
// lift of them will ever come from it: tell the active browser that each
// cursor it was told of has lifted, so none stays down on the page for good.
void liftCursorsOnPage() {
    if (app.server.state() == active) {
        char id[16];
        char line[coretext::kEventLineSize];
        for (int32_t cursor : app.cursorsOnPage) {
            platform::formatBounded(id, sizeof id, "%d", cursor);
            formatEventLine(BasicCursor(id, coretext::kOpRemoved, -1.0f, -1.0f), line, sizeof line);
            app.server.frameAndSend(line);
            if (app.server.state() != active) break;  // the browser went; it is told nothing more
        }
    }
    app.cursorsOnPage.clear();
}

}  // namespace

void t_listenButtonClick(int32_t portNumber) {
    if (app.server.listen(portNumber) == 0) return;  // listen logged why
    window().modifyListenButton(false);
    window().setStatusLabel(coretext::kStatusListening, colorCyan);
    window().modifyCloseServerButton(true);
}

void t_force(const char* text) {
    if (app.server.state() != active) {
        window().msgTxt(coretext::kNotActive);
        return;
    }
    char buf[coretext::kForceLineSize];
    const std::size_t full = std::strlen(coretext::kSendingString) - 2 + std::strlen(text);
    int n = platform::formatBounded(buf, sizeof buf, coretext::kSendingString, text);
    // A text too long for the line is shown cut at the buffer's end; the cut
    // must not split a character.
    if (full >= sizeof buf)
        buf[platform::utf8::wholeCharacters(buf, static_cast<std::size_t>(n))] = '\0';
    window().msgTxt(buf);

    // Only the first 125 bytes can go out in one frame; frameAndSend cuts and
    // warns, so the copy here only has to be bounded.
    platform::formatBounded(buf, sizeof buf, "%s", text);
    app.server.frameAndSend(buf);
}

void t_shutdown() {
    app.server.shutdown();
    window().modifyListenButton(true);
    window().modifyCloseServerButton(false);
    window().setStatusLabel(coretext::kStatusNotListening, colorControl);
    // lastServerState stays: the next tick records notListening itself.
}

void t_tuio_connect(int32_t portNumber) {
    // Only a client whose connection failed can be held here (the Connect
    // button is disabled while one is connected). It goes quietly, and before
    // the new one is made, so there is never more than one client.
    if (app.tuioClient != nullptr) {
        // A client that was connected and lost its thread may have left
        // fingers on the page (automatic mode replaces it here); its records
        // still queued would follow the lifts, so they go too.
        if (!app.cursorsOnPage.empty()) {
            liftCursorsOnPage();
            std::lock_guard<std::mutex> lock(app.queueMutex);
            if (app.server.state() == active) app.clearCursorsLocked();
        }
        app.tuioClient->disconnect();
        delete app.tuioClient;
        app.tuioClient = nullptr;
    }
    app.tuioClient = new tuio::TuioClient(portNumber);
    // Listener first: events may start arriving as soon as connect returns.
    app.tuioClient->addTuioListener(&app);
    // A receive loop that dies wakes the tick, whose health check notices.
    app.tuioClient->signalWhenReceivingFails(&app.cursorsQueued);
    app.tuioClient->connect(false);

    if (!app.tuioClient->isConnected()) {
        // The failed client stays held until the next connect or disconnect.
        window().msgTxt(coretext::kTuioConnectFailed);
        return;
    }
    char line[coretext::kShortLineSize];
    platform::formatBounded(line, sizeof line, coretext::kTuioListening, portNumber);
    window().msgTxt(line);
    window().modifyConnectTuioButton(false);
    window().setTuioLabel(coretext::kTuioConnected, colorGreen);
    app.tuioConnected = true;
}

void t_tuio_disconnect() {
    // First, while the page still listens: its fingers are lifted.
    liftCursorsOnPage();
    if (app.tuioClient != nullptr) {
        // Not under queueMutex: the receive thread may be waiting for it inside
        // a listener operation and must be able to finish before disconnect()
        // returns. Once it has returned no listener operation runs for this
        // client, so deleting it is safe.
        app.tuioClient->disconnect();
        delete app.tuioClient;
        app.tuioClient = nullptr;
        app.tuioConnected = false;
        window().msgTxt(coretext::kTuioDisconnecting);
    }
    window().modifyConnectTuioButton(true);
    window().setTuioLabel(coretext::kTuioNotConnected, colorControl);

    std::lock_guard<std::mutex> lock(app.queueMutex);
    // Records meant for the browser that is still active are dropped with the
    // client; with no browser active they wait for the next one.
    if (app.server.state() == active) app.clearCursorsLocked();
}

void t_changeLogTraffic(bool state) {
    app.logTraffic = state;
    app.server.exhaustiveLogging(state);
}

void t_startAutomaticMode() {
    app.automaticMode = true;
    window().msgTxt(coretext::kAutoEnabled);
}

void t_stopAutomaticMode() {
    app.automaticMode = false;
    window().msgTxt(coretext::kAutoDisabled);
}
