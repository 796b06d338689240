// The control operations behind the window's commands. Each keeps the
// window's buttons, labels and log in step with what it did.
#include "core/control.h"

#include <cstring>
#include <string>

#include "core/AppContainer.h"
#include "core/event_line.h"
#include "core/texts.h"
#include "core/window_ops.h"
#include "platform/error_text.h"
#include "platform/format.h"
#include "platform/utf8.h"

namespace {

WindowOperations& window() {
    return *Form1Instance::theInstance();
}

// The TUIO client that reported the fingers on the page is going, and no
// lift of them will ever come from it: tell the active browser that each
// cursor it was told of has lifted, so none stays down on the page for good.
void liftCursorsOnPage() {
    if (app.server.state() == ServerSocket::active) {
        char id[16];
        char line[coretext::kEventLineSize];
        for (int32_t cursor : app.cursorsOnPage) {
            platform::formatBounded(id, sizeof id, "%d", cursor);
            formatEventLine(BasicCursor(id, coretext::kOpRemoved, -1.0f, -1.0f), line, sizeof line);
            app.server.frameAndSend(line);
            if (app.server.state() != ServerSocket::active)
                break;  // the browser went; it is told nothing more
        }
        // Objects and blobs (--objects) as well, each with its last values.
        for (const auto& [key, last] : app.objectsOnPage) {
            if (app.server.state() != ServerSocket::active) break;
            BasicCursor lift = last;
            lift.op = coretext::kOpRemoved;
            formatEventLine(lift, line, sizeof line);
            app.server.frameAndSend(line);
        }
    }
    app.cursorsOnPage.clear();
    app.objectsOnPage.clear();
}

// An IPv4 address in network byte order, as 192.0.2.7.
std::string dotted(uint32_t address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    char text[20];
    platform::formatBounded(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// After "Could not connect...": which port, why, and what to do, when the
// system refused the port.
void explainTuioPortTrouble(int32_t port) {
    const int error = app.tuioOpenError();
    if (error == 0) return;
    const char* advice = coretext::kTuioPortOther;
    switch (platform::bindTrouble(error)) {
        case platform::BindTrouble::portTaken:
            advice = coretext::kTuioPortTaken;
            break;
        case platform::BindTrouble::notPermitted:
            advice = coretext::kTuioPortNotPermitted;
            break;
        case platform::BindTrouble::addressNotHere:
            if (app.tuioListenAddress != 0) advice = coretext::kTuioAddressNotHere;
            break;
        case platform::BindTrouble::other:
            break;
    }
    char line[coretext::kListenerLineSize];
    if (app.tuioListenAddress != 0)
        platform::formatBounded(line, sizeof line, coretext::kTuioPortTroubleOn, port,
                                dotted(app.tuioListenAddress).c_str(),
                                platform::errorText(error).c_str(), advice);
    else
        platform::formatBounded(line, sizeof line, coretext::kTuioPortTrouble, port,
                                platform::errorText(error).c_str(), advice);
    window().msgTxt(line);
}

}  // namespace

void t_listenButtonClick(int32_t portNumber) {
    if (app.server.listen(portNumber) == 0) return;  // listen logged why
    window().modifyListenButton(false);
    window().setStatusLabel(coretext::kStatusListening, WindowOperations::colorCyan);
    window().modifyCloseServerButton(true);
}

void t_force(const char* text) {
    if (app.server.state() != ServerSocket::active) {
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
    window().setStatusLabel(coretext::kStatusNotListening, WindowOperations::colorControl);
    // lastServerState stays: the next tick records notListening itself.
}

void t_tuio_connect(int32_t portNumber) {
    // Only a client whose connection failed can be held here (the Connect
    // button is disabled while one is connected). It goes quietly, and before
    // the new one is made, so there is never more than one client.
    if (app.holdsTuioClient()) {
        // A client that was connected and lost its thread may have left
        // fingers on the page (automatic mode replaces it here); its records
        // still queued would follow the lifts, so they go too.
        if (!app.cursorsOnPage.empty() || !app.objectsOnPage.empty()) {
            liftCursorsOnPage();
            app.dropCursorsOfActivePage();
        }
        app.dropTuioClient();
    }
    if (!app.connectTuioClient(portNumber)) {
        // The failed client stays held until the next connect or disconnect.
        window().msgTxt(coretext::kTuioConnectFailed);
        explainTuioPortTrouble(portNumber);
        return;
    }
    char line[coretext::kShortLineSize];
    platform::formatBounded(line, sizeof line, coretext::kTuioListening, portNumber);
    window().msgTxt(line);
    if (app.tuioListenAddress != 0) {
        platform::formatBounded(line, sizeof line, coretext::kTuioListeningOnlyOn,
                                dotted(app.tuioListenAddress).c_str());
        window().msgTxt(line);
    }
    window().modifyConnectTuioButton(false);
    showTuioStatus(coretext::kTuioConnected, WindowOperations::colorGreen);
    app.tuioConnected = true;
}

void t_tuio_disconnect() {
    // First, while the page still listens: its fingers are lifted.
    liftCursorsOnPage();
    if (app.dropTuioClient()) window().msgTxt(coretext::kTuioDisconnecting);
    window().modifyConnectTuioButton(true);
    showTuioStatus(coretext::kTuioNotConnected, WindowOperations::colorControl);

    // Records meant for the browser that is still active are dropped with the
    // client; with no browser active they wait for the next one.
    app.dropCursorsOfActivePage();
}

void t_changeLogTraffic(bool state) {
    app.logTraffic = state;
    app.server.exhaustiveLogging(state);
}

void showTuioStatus(const char* text, int32_t colorCode) {
    app.tuioLabelText = text;
    app.tuioLabelColor = colorCode;
    if (app.tuioWsPort == 0) {
        window().setTuioLabel(text, colorCode);
        return;
    }
    char label[coretext::kShortLineSize];
    if (app.tuioWs.listening())
        platform::formatBounded(label, sizeof label, coretext::kTuioWsPages, text,
                                app.tuioWs.openPages());
    else
        platform::formatBounded(label, sizeof label, coretext::kTuioWsNotOpen, text);
    window().setTuioLabel(label, colorCode);
}

void t_startAutomaticMode() {
    app.automaticMode = true;
    window().msgTxt(coretext::kAutoEnabled);
}

void t_stopAutomaticMode() {
    app.automaticMode = false;
    window().msgTxt(coretext::kAutoDisabled);
}
