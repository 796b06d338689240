#include "core/AppContainer.h"

#include "core/texts.h"
#include "platform/format.h"

AppContainer app;

BasicCursor::BasicCursor(const char* id, const char* op, float ix, float iy)
    : op(op), id(id), x(ix), y(iy) {}

// Server first (its own constructor leaves it notListening with exhaustive
// logging off), both queues empty; queueMutex needs no creation step here:
// std::mutex is ready once constructed and its constructor cannot fail, so
// there is no "mutex could not be made" state to handle.
AppContainer::AppContainer()
    : lastServerState(-1),
      tuioConnected(false),
      logTraffic(false),
      automaticMode(true),
      tuioClient(nullptr) {}

AppContainer::~AppContainer() {
    // The window stops the client at exit already; this catches every other
    // way out (an exit() elsewhere, a test that ends with a client connected),
    // so the receive thread never appends to queues that are being destroyed.
    // The queues and the rest then go in declaration order.
    stopTuioForExit();
}

void AppContainer::stopTuioForExit() {
    // Only the receive thread is stopped. The client stays held and is not
    // deleted, and nothing is logged or shown: the window may be gone by now.
    if (tuioClient != nullptr) tuioClient->disconnect();
}

void AppContainer::addTuioObject(const tuio::TuioObject& tobj) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (logTraffic.load()) {
        char buf[coretext::kListenerLineSize];
        platform::formatBounded(buf, sizeof buf, coretext::kObjectAdded, tobj.getSymbolID(),
                                static_cast<long>(tobj.getSessionID()),
                                static_cast<double>(tobj.getX()), static_cast<double>(tobj.getY()),
                                static_cast<double>(tobj.getAngle()));
        pendingLog.emplace_back(buf);
    }
}

void AppContainer::updateTuioObject(const tuio::TuioObject& tobj) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (logTraffic.load()) {
        char buf[coretext::kListenerLineSize];
        platform::formatBounded(buf, sizeof buf, coretext::kObjectUpdated, tobj.getSymbolID(),
                                static_cast<long>(tobj.getSessionID()),
                                static_cast<double>(tobj.getX()), static_cast<double>(tobj.getY()),
                                static_cast<double>(tobj.getAngle()),
                                static_cast<double>(tobj.getMotionSpeed()),
                                static_cast<double>(tobj.getRotationSpeed()),
                                static_cast<double>(tobj.getMotionAccel()),
                                static_cast<double>(tobj.getRotationAccel()));
        pendingLog.emplace_back(buf);
    }
}

void AppContainer::removeTuioObject(const tuio::TuioObject& tobj) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (logTraffic.load()) {
        char buf[coretext::kListenerLineSize];
        platform::formatBounded(buf, sizeof buf, coretext::kObjectRemoved, tobj.getSymbolID(),
                                static_cast<long>(tobj.getSessionID()));
        pendingLog.emplace_back(buf);
    }
}

void AppContainer::addTuioCursor(const tuio::TuioCursor& tcur) {
    std::lock_guard<std::mutex> lock(queueMutex);
    char buf[coretext::kListenerLineSize];
    // A browser that is not yet active would get a stale position later; it
    // learns of a finger that is already down from its next update instead.
    if (server.state() == active) {
        platform::formatBounded(buf, sizeof buf, "%d", tcur.getCursorID());
        pendingCursors.emplace_back(buf, coretext::kOpAdded, tcur.getX(), tcur.getY());
        frameQueuedCursors = true;
    }
    if (logTraffic.load()) {
        platform::formatBounded(buf, sizeof buf, coretext::kCursorAdded, tcur.getCursorID(),
                                static_cast<long>(tcur.getSessionID()),
                                static_cast<double>(tcur.getX()), static_cast<double>(tcur.getY()));
        pendingLog.emplace_back(buf);
    }
}

void AppContainer::updateTuioCursor(const tuio::TuioCursor& tcur) {
    std::lock_guard<std::mutex> lock(queueMutex);
    char buf[coretext::kListenerLineSize];
    if (server.state() == active) {
        platform::formatBounded(buf, sizeof buf, "%d", tcur.getCursorID());
        pendingCursors.emplace_back(buf, coretext::kOpUpdated, tcur.getX(), tcur.getY());
        frameQueuedCursors = true;
    }
    if (logTraffic.load()) {
        platform::formatBounded(buf, sizeof buf, coretext::kCursorUpdated, tcur.getCursorID(),
                                static_cast<long>(tcur.getSessionID()),
                                static_cast<double>(tcur.getX()), static_cast<double>(tcur.getY()),
                                static_cast<double>(tcur.getMotionSpeed()),
                                static_cast<double>(tcur.getMotionAccel()));
        pendingLog.emplace_back(buf);
    }
}

void AppContainer::removeTuioCursor(const tuio::TuioCursor& tcur) {
    std::lock_guard<std::mutex> lock(queueMutex);
    char buf[coretext::kListenerLineSize];
    // Removals are queued in every state: they wait for the next browser and
    // reach it first, before anything newer.
    platform::formatBounded(buf, sizeof buf, "%d", tcur.getCursorID());
    pendingCursors.emplace_back(buf, coretext::kOpRemoved, -1.0f, -1.0f);
    if (server.state() == active) frameQueuedCursors = true;
    if (logTraffic.load()) {
        platform::formatBounded(buf, sizeof buf, coretext::kCursorRemoved, tcur.getCursorID(),
                                static_cast<long>(tcur.getSessionID()));
        pendingLog.emplace_back(buf);
    }
}

void AppContainer::refresh(tuio::TuioTime) {
    // The frame's changes are all queued now. One wake-up per frame, after
    // its last record: the tick then sends the whole frame in one drain.
    if (frameQueuedCursors.exchange(false)) cursorsQueued.signal();
}
