// The texts the window shows and logs, each defined once.
#pragma once

#include <cstdint>

#include "core/window_ops.h"
#include "quorvel_version.h"

namespace window_texts {

constexpr const char* kTitle = "Quorvel - DOZE di ZadIviruv Idavazerir";
// Tray tooltip at start and the title of every balloon.
constexpr const char* kTrayTitle = "RARE Rerirudez Idazuvazir";
constexpr const char* kRunningInBackground = "running in background";
// Balloon and tooltip texts for a TUIO state change, by colour code.
constexpr const char* kNotifyIdle = "websocket is idle";                 // 0 and 1
constexpr const char* kNotifyConnected = "websocket is connected";       // 2
constexpr const char* kNotifyError = "websocket error, please restart";  // 3
// The tray text for a TUIO state change, nothing for a code outside 0..3.
constexpr const char* notificationText(int32_t colorCode) {
    switch (colorCode) {
        case WindowOperations::colorControl:
        case WindowOperations::colorCyan:
            return kNotifyIdle;
        case WindowOperations::colorGreen:
            return kNotifyConnected;
        case WindowOperations::colorYellow:
            return kNotifyError;
        default:
            return nullptr;
    }
}

constexpr const char* kInitialLog = "program initializing...";
constexpr const char* kFormLoaded = "main form loaded";
// Once at start without a window (headless), in automatic mode.
constexpr const char* kTuioWaitsForPage =
    "Automatic mode: TUIO is received only while a browser page is connected; frames sent "
    "before that are not read.";
// The first line of the log once its oldest lines have been dropped.
constexpr const char* kOlderLinesDropped =
    "Older lines of this log were dropped; it keeps about the newest 10,000 lines.";

constexpr const char* kAdvancedConfiguration = "Advanced Configuration";
constexpr const char* kCloseConfiguration = "Close Configuration";

// Logged when a port box holds no usable port; %1 is the box's text.
constexpr const char* kBadServerPort =
    "Websocket Port \"%1\" is not a port number (1 to 65535), not listening.";
constexpr const char* kBadTuioPort =
    "TUIO port \"%1\" is not a port number (1 to 65535), not connecting.";

// The credits: the publisher, CR LF, the version.
constexpr const char* kCredits = "by the Quorvel developers\r\nversion " QUORVEL_VERSION;
// The version number alone, for --version: project()'s in CMakeLists.txt.
constexpr const char* kVersionNumber = QUORVEL_VERSION;

}  // namespace window_texts
