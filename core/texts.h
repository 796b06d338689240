// Every text the translator core shows: log lines, status labels and the
// formats of its lines. Each is written once here so the tick and the control
// operations cannot drift apart (the window and the tests rely on them
// character for character, typos included).
#pragma once

#include <cstddef>

namespace coretext {

// Buffer sizes of the lines the core formats.
constexpr std::size_t kListenerLineSize = 1024;  // ID text, then one TUIO log line
constexpr std::size_t kEventLineSize = 126;      // one event line; a frame carries <= 125
constexpr std::size_t kShortLineSize = 256;      // "udp socket listening at port ..."
constexpr std::size_t kForceLineSize = 1024;     // t_force's log line and copy of the text

// Listener log lines.
constexpr const char* kCursorAdded = "TUIO cursor added: cursorID=%d, session=%ld, x=%f, y=%f";
constexpr const char* kCursorUpdated =
    "TUIO cursor updated: cursorID=%d, session=%ld, x=%f, y=%f, motionSpeed=%f, motionAccel=%f";
constexpr const char* kCursorRemoved = "TUIO cursor removed: cursorID=%d, session=%ld";
constexpr const char* kObjectAdded =
    "TUIO object added: symbol=%d, session=%ld, x=%f, y=%f, angle=%f";
constexpr const char* kObjectUpdated =
    "TUIO object updated: symbol=%d, session=%ld, x=%f, y=%f, angle=%f, motion speed=%f "
    "rotationSpeed=%f, motionAccel=%f, rotAccel=%f";
constexpr const char* kObjectRemoved = "TUIO object removed: symbol=%d, session=%ld";
// Blobs, which the client once left undecoded, in the style of the above.
constexpr const char* kBlobAdded =
    "TUIO blob added: blobID=%d, session=%ld, x=%f, y=%f, angle=%f, width=%f, height=%f, "
    "area=%f";
constexpr const char* kBlobUpdated =
    "TUIO blob updated: blobID=%d, session=%ld, x=%f, y=%f, angle=%f, width=%f, height=%f, "
    "area=%f, motionSpeed=%f, rotationSpeed=%f, motionAccel=%f, rotationAccel=%f";
constexpr const char* kBlobRemoved = "TUIO blob removed: blobID=%d, session=%ld";

// Operation letters of a queued cursor record.
constexpr const char* kOpAdded = "A";
constexpr const char* kOpUpdated = "U";
constexpr const char* kOpRemoved = "R";

// The event line: cursor ID, operation letter, x, y. The tick builds it
// with std::to_chars (core/event_line.cpp); this is the printf form it
// matches digit for digit.
constexpr const char* kEventLine = "%s,%s,%f,%f";

// Server status label.
constexpr const char* kStatusListening = "Listening";
constexpr const char* kStatusNegotiating = "Connected: negotiating handshake";
constexpr const char* kStatusActive = "Active";
constexpr const char* kStatusNotListening = "not listening";
// With several pages (--pages): how many are active, of how many.
constexpr const char* kStatusActivePages = "Active: %zu of %d pages";

// TUIO status label.
constexpr const char* kTuioConnected = "Connected";
constexpr const char* kTuioNotConnected = "Not connected";

// Service tick.
constexpr const char* kAutoListen = "Automatic mode: trying to open listening web socket";
constexpr const char* kAutoDropTuio =
    "Automatic mode: disconnecting from TUIO because websocket client disconnected";
constexpr const char* kAutoConnectTuio =
    "Automatic mode: web socket connected, auto-connect to TUIO";
constexpr const char* kTuioUnhealthy =
    "Something went wrong with the TUIO udp client, disconnecting";
// After automatic mode's attempt failed the same way again and again, once
// the outcome or what it logs changes.
constexpr const char* kAutoRepeated =
    "Automatic mode: the attempt above failed the same way %zu more times.";
// Once for each browser that leaves with touch events still queued for it.
constexpr const char* kUnsentDropped =
    "The browser's connection ended; %zu touch events queued for it were not sent.";
// Before the traffic log lines of a tick, when older ones had to go while
// they waited to be shown.
constexpr const char* kPendingLogDropped =
    "%zu older lines of the traffic log were dropped while they waited to be shown.";

// Control operations.
constexpr const char* kNotActive = "Connection is not active. Ignoring request.";
constexpr const char* kSendingString = "Sending string to client >%s<";
constexpr const char* kTuioListening = "udp socket listening at port %d for TUIO messages";
constexpr const char* kTuioConnectFailed = "Could not connect to TUIO events on the UDP socket.";
// After kTuioConnectFailed when the port could not be bound: the port, the
// system's reason, and one of the pieces of advice below.
constexpr const char* kTuioPortTrouble =
    "UDP port %d on every interface could not be opened: %s. %s";
// The same, with --tuio-listen-address: on that address.
constexpr const char* kTuioPortTroubleOn = "UDP port %d on %s could not be opened: %s. %s";
constexpr const char* kTuioAddressNotHere =
    "That address is not one of this machine's; choose another with --tuio-listen-address.";
// After kTuioListening, with --tuio-listen-address.
constexpr const char* kTuioListeningOnlyOn =
    "Receiving TUIO on address %s only, not on every interface.";
constexpr const char* kTuioPortTaken =
    "Another program holds the port, perhaps another Quorvel; choose another with --tuio-port "
    "or in the TUIO port box, and send TUIO there.";
constexpr const char* kTuioPortNotPermitted =
    "The system does not let this program have that port; choose another with --tuio-port or "
    "in the TUIO port box.";
constexpr const char* kTuioPortOther =
    "Choose another port with --tuio-port or in the TUIO port box.";
constexpr const char* kTuioDisconnecting = "disconnecting TUIO client";
constexpr const char* kAutoEnabled =
    "Automatic mode is enabled, socket connections managed for you.";
constexpr const char* kAutoDisabled = "Automatic mode disabled, use buttons to control sockets.";

// The TUIO status with the raw endpoint on (--tuio-ws-port): the status, then
// the endpoint's open pages, or that its port is not open.
constexpr const char* kTuioWsPages = "%s; TUIO WebSocket pages: %zu";
constexpr const char* kTuioWsNotOpen = "%s; TUIO WebSocket: not open";
// Automatic mode, when pages of the raw endpoint want TUIO with no line page.
constexpr const char* kAutoConnectTuioForRaw =
    "Automatic mode: TUIO WebSocket page connected, auto-connect to TUIO";

}  // namespace coretext
