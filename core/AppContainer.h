// The one application state: the WebSocket server, the TUIO client while one
// exists, the switches the window sets, and the two queues that carry work
// from the TUIO receive thread to the user-interface thread.
//
// The same object is the TUIO listener. Its listener operations run on the
// receive thread and only read the server state and logTraffic and append to
// the queues under queueMutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wakeup.h"
#include "tuio/TuioClient.h"
#include "tuio/TuioListener.h"
#include "websocket/ServerSocket.h"

// A queued cursor event.
struct BasicCursor {
    // Note the order: the ID text first, then the operation letter.
    BasicCursor(const char* id, const char* op, float ix, float iy);

    std::string op;  // "A" added, "U" updated, "R" removed
    std::string id;  // the cursor ID in decimal
    float x;         // -1 for "R"
    float y;         // -1 for "R"
};

class AppContainer : public tuio::TuioListener {
  public:
    AppContainer();
    // Stops a still connected TUIO client's receive thread first (see
    // stopTuioForExit), then releases the queues.
    ~AppContainer() override;
    AppContainer(const AppContainer&) = delete;
    AppContainer& operator=(const AppContainer&) = delete;

    void addTuioObject(const tuio::TuioObject& tobj) override;
    void updateTuioObject(const tuio::TuioObject& tobj) override;
    void removeTuioObject(const tuio::TuioObject& tobj) override;
    void addTuioCursor(const tuio::TuioCursor& tcur) override;
    void updateTuioCursor(const tuio::TuioCursor& tcur) override;
    void removeTuioCursor(const tuio::TuioCursor& tcur) override;
    void refresh(tuio::TuioTime frameTime) override;

    // At exit: stop a still connected TUIO client's receive thread, so no
    // listener operation can run while this object goes away. The client
    // stays held; nothing is logged and the window is not touched. Safe to
    // call more than once.
    void stopTuioForExit();

    ServerSocket server;
    int32_t lastServerState;
    bool tuioConnected;
    std::atomic<bool> logTraffic;
    bool automaticMode;
    tuio::TuioClient* tuioClient;  // owned; none (nullptr) when no client is held
    // A std::mutex cannot fail to be made, so the queues are always guarded.
    std::mutex queueMutex;
    std::vector<BasicCursor> pendingCursors;  // guarded by queueMutex
    std::vector<std::string> pendingLog;      // guarded by queueMutex

    // Given by the receive thread when a frame has queued records for the
    // active browser, so the window runs the service tick at once instead of
    // at the timer's next beat. Not part of the queues' state: a tick that
    // finds nothing to send is harmless.
    platform::Wakeup cursorsQueued;
    std::atomic<bool> frameQueuedCursors{false};
};

extern AppContainer app;
