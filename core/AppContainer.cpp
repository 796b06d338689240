#include "core/AppContainer.h"

#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "core/texts.h"
#include "platform/format.h"
#include "platform/net.h"

AppContainer app;

namespace {

// The cursor ID in decimal, as "%d" writes it, into a buffer of at least 12
// bytes: every event of every frame needs one, so the C library's formatter,
// with its locale switch, is not used here.
void idText(char* buf, std::size_t size, int32_t id) {
    *std::to_chars(buf, buf + size - 1, id).ptr = '\0';
}

}  // namespace

BasicCursor::BasicCursor(const char* id, const char* op, float ix, float iy)
    : op(op), id(id), x(ix), y(iy) {}

// Server first (its own constructor leaves it notListening with exhaustive
// logging off), both queues empty, queueMutex ready to be taken.
AppContainer::AppContainer()
    : lastServerState(-1), tuioConnected(false), logTraffic(false), automaticMode(true) {
    tuioWs.wakeup = &cursorsQueued;
    // With several pages, one that joins is told of the fingers down first
    // (welcomed by the tick).
    server.holdJoiningPages = true;
}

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

void AppContainer::releasePortsForExit() {
    stopTuioForExit();
    // Once stopped, no listener operation runs for it: deleting it is safe.
    tuioClient.reset();
    tuioConnected = false;
    // The server's own shutdown would log; the window may be gone.
    server.releaseSockets();
    tuioWs.shutdown();
}

bool AppContainer::connectTuioClient(int32_t port) {
    {
        // No receive thread runs yet: the new client's fingers start afresh.
        std::lock_guard<std::mutex> lock(queueMutex);
        touchesDown_.clear();
        touchesDownKept_ = joiningPageLearnsTouchesDown();
    }
    tuioClient = std::make_unique<tuio::TuioClient>(port, tuioListenAddress);
    tuioClient->setLiftRule(tuioLiftRule);
    tuioClient->rememberSendersIn(tuioSenderHistory);
    tuioClient->acceptOnlyFrom(tuioFrom);
    // Listener first: events may start arriving as soon as connect returns.
    tuioClient->addTuioListener(this);
    // A receive loop that dies wakes the tick, whose health check notices.
    tuioClient->signalWhenReceivingFails(&cursorsQueued);
    // Who sends TUIO, and who stopped, in the log with the receive thread's
    // other lines. A sender that goes quiet ends no frame, so its line wakes
    // the tick itself.
    tuioClient->watchSenders(
        [this](const char* line) {
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                queueLogLocked(line);
            }
            cursorsQueued.signal();
        },
        tuioQuietAfter);
    if (tuioWsPort != 0)
        tuioClient->tapDatagrams(
            [this](const char* data, std::size_t size) { tuioWs.offer(data, size); });
    tuioClient->connect(false);
    return tuioClient->isConnected();
}

bool AppContainer::dropTuioClient() {
    if (tuioClient == nullptr) return false;
    // Once disconnect() has returned no listener operation runs for this
    // client, so deleting it is safe.
    tuioClient->disconnect();
    tuioClient.reset();
    tuioConnected = false;
    std::lock_guard<std::mutex> lock(queueMutex);
    touchesDown_.clear();
    return true;
}

bool AppContainer::tuioClientConnected() const {
    return tuioClient != nullptr && tuioClient->isConnected();
}

int AppContainer::tuioOpenError() const {
    return tuioClient != nullptr ? tuioClient->openError() : 0;
}

void AppContainer::queueLogLocked(const char* line) {
    if (pendingLog.size() >= kPendingLogMax) {
        const std::size_t half = kPendingLogMax / 2;
        pendingLog.erase(pendingLog.begin(),
                         pendingLog.begin() + static_cast<std::ptrdiff_t>(half));
        pendingLogDropped += half;
    }
    pendingLog.emplace_back(line);
    logQueued_.store(true, std::memory_order_release);
    // A line waiting to be shown is work for the tick as well.
    frameQueuedCursors.store(true, std::memory_order_relaxed);
}

namespace {

// Values this large (never from a real tracker) would make an object's or
// blob's line longer than one frame carries, and a cut line is a wrong one.
constexpr float kLargestSent = 1e6f;

bool sendable(std::initializer_list<float> values) {
    for (float v : values)
        if (!(v > -kLargestSent && v < kLargestSent)) return false;
    return true;
}
float orZero(float v) {
    return sendable({v}) ? v : 0.0f;
}

BasicCursor objectRecord(const tuio::TuioObject& tobj, const char* op) {
    char id[16];
    idText(id, sizeof id, tobj.getObjectID());
    BasicCursor r(id, op, orZero(tobj.getX()), orZero(tobj.getY()));
    r.kind = 'o';
    r.symbol = tobj.getSymbolID();
    r.angle = orZero(tobj.getAngle());
    return r;
}

BasicCursor blobRecord(const tuio::TuioBlob& tblb, const char* op) {
    char id[16];
    idText(id, sizeof id, tblb.getBlobID());
    BasicCursor r(id, op, orZero(tblb.getX()), orZero(tblb.getY()));
    r.kind = 'b';
    r.angle = orZero(tblb.getAngle());
    r.width = orZero(tblb.getWidth());
    r.height = orZero(tblb.getHeight());
    r.area = orZero(tblb.getArea());
    return r;
}

}  // namespace

bool AppContainer::objectsForPageLocked() const {
    return server.state() == ServerSocket::active &&
           (sendObjects.load(std::memory_order_relaxed) || server.pageAsksForObjects());
}

void AppContainer::queueObjectLocked(const BasicCursor& record) {
    queuedForActivePage();
    const int64_t key = objectKey(record.kind, std::atoi(record.id.c_str()));
    frameQueuedCursors.store(true, std::memory_order_relaxed);
    if (record.op != coretext::kOpUpdated) {
        queuedMoves_.erase(key);
    } else if (pendingCursors.size() >= kCoalesceMovesAbove) {
        // As for cursors: a page that is not keeping up gets the newest.
        const auto [it, added] = queuedMoves_.try_emplace(key, pendingCursors.size());
        if (!added) {
            pendingCursors[it->second] = record;
            return;
        }
    }
    pendingCursors.push_back(record);
}

void AppContainer::addTuioObject(const tuio::TuioObject& tobj) {
    std::lock_guard<std::mutex> lock(queueMutex);
    // An object that cannot be written whole is left out; its lift is not.
    if (objectsForPageLocked() && sendable({tobj.getX(), tobj.getY(), tobj.getAngle()}))
        queueObjectLocked(objectRecord(tobj, coretext::kOpAdded));
    if (logTraffic.load()) {
        char buf[coretext::kListenerLineSize];
        platform::formatBounded(buf, sizeof buf, coretext::kObjectAdded, tobj.getSymbolID(),
                                static_cast<long>(tobj.getSessionID()),
                                static_cast<double>(tobj.getX()), static_cast<double>(tobj.getY()),
                                static_cast<double>(tobj.getAngle()));
        queueLogLocked(buf);
    }
}

void AppContainer::updateTuioObject(const tuio::TuioObject& tobj) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (objectsForPageLocked() && sendable({tobj.getX(), tobj.getY(), tobj.getAngle()}))
        queueObjectLocked(objectRecord(tobj, coretext::kOpUpdated));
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
        queueLogLocked(buf);
    }
}

void AppContainer::removeTuioObject(const tuio::TuioObject& tobj) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (objectsForPageLocked()) queueObjectLocked(objectRecord(tobj, coretext::kOpRemoved));
    if (logTraffic.load()) {
        char buf[coretext::kListenerLineSize];
        platform::formatBounded(buf, sizeof buf, coretext::kObjectRemoved, tobj.getSymbolID(),
                                static_cast<long>(tobj.getSessionID()));
        queueLogLocked(buf);
    }
}

void AppContainer::addTuioBlob(const tuio::TuioBlob& tblb) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (objectsForPageLocked() && sendable({tblb.getX(), tblb.getY(), tblb.getAngle(),
                                            tblb.getWidth(), tblb.getHeight(), tblb.getArea()}))
        queueObjectLocked(blobRecord(tblb, coretext::kOpAdded));
    if (logTraffic.load()) {
        char buf[coretext::kListenerLineSize];
        platform::formatBounded(
            buf, sizeof buf, coretext::kBlobAdded, tblb.getBlobID(),
            static_cast<long>(tblb.getSessionID()), static_cast<double>(tblb.getX()),
            static_cast<double>(tblb.getY()), static_cast<double>(tblb.getAngle()),
            static_cast<double>(tblb.getWidth()), static_cast<double>(tblb.getHeight()),
            static_cast<double>(tblb.getArea()));
        queueLogLocked(buf);
    }
}

void AppContainer::updateTuioBlob(const tuio::TuioBlob& tblb) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (objectsForPageLocked() && sendable({tblb.getX(), tblb.getY(), tblb.getAngle(),
                                            tblb.getWidth(), tblb.getHeight(), tblb.getArea()}))
        queueObjectLocked(blobRecord(tblb, coretext::kOpUpdated));
    if (logTraffic.load()) {
        char buf[coretext::kListenerLineSize];
        platform::formatBounded(
            buf, sizeof buf, coretext::kBlobUpdated, tblb.getBlobID(),
            static_cast<long>(tblb.getSessionID()), static_cast<double>(tblb.getX()),
            static_cast<double>(tblb.getY()), static_cast<double>(tblb.getAngle()),
            static_cast<double>(tblb.getWidth()), static_cast<double>(tblb.getHeight()),
            static_cast<double>(tblb.getArea()), static_cast<double>(tblb.getMotionSpeed()),
            static_cast<double>(tblb.getRotationSpeed()),
            static_cast<double>(tblb.getMotionAccel()),
            static_cast<double>(tblb.getRotationAccel()));
        queueLogLocked(buf);
    }
}

void AppContainer::removeTuioBlob(const tuio::TuioBlob& tblb) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (objectsForPageLocked()) queueObjectLocked(blobRecord(tblb, coretext::kOpRemoved));
    if (logTraffic.load()) {
        char buf[coretext::kListenerLineSize];
        platform::formatBounded(buf, sizeof buf, coretext::kBlobRemoved, tblb.getBlobID(),
                                static_cast<long>(tblb.getSessionID()));
        queueLogLocked(buf);
    }
}

void AppContainer::addTuioCursor(const tuio::TuioCursor& tcur) {
    std::lock_guard<std::mutex> lock(queueMutex);
    char buf[coretext::kListenerLineSize];
    // A browser that is not yet active would get a stale position later; it
    // learns of a finger that is already down from its next update instead.
    if (touchesDownKept_) touchesDown_[tcur.getCursorID()] = {tcur.getX(), tcur.getY()};
    if (server.state() == ServerSocket::active) {
        idText(buf, sizeof buf, tcur.getCursorID());
        queuedForActivePage();
        pendingCursors.emplace_back(buf, coretext::kOpAdded, tcur.getX(), tcur.getY());
        queuedMoves_.erase(objectKey('c', tcur.getCursorID()));
        frameQueuedCursors.store(true, std::memory_order_relaxed);
    }
    if (logTraffic.load()) {
        platform::formatBounded(buf, sizeof buf, coretext::kCursorAdded, tcur.getCursorID(),
                                static_cast<long>(tcur.getSessionID()),
                                static_cast<double>(tcur.getX()), static_cast<double>(tcur.getY()));
        queueLogLocked(buf);
    }
}

void AppContainer::updateTuioCursor(const tuio::TuioCursor& tcur) {
    std::lock_guard<std::mutex> lock(queueMutex);
    char buf[coretext::kListenerLineSize];
    if (touchesDownKept_) touchesDown_[tcur.getCursorID()] = {tcur.getX(), tcur.getY()};
    if (server.state() == ServerSocket::active) {
        idText(buf, sizeof buf, tcur.getCursorID());
        queueMove(tcur.getCursorID(), buf, tcur.getX(), tcur.getY());
        frameQueuedCursors.store(true, std::memory_order_relaxed);
    }
    if (logTraffic.load()) {
        platform::formatBounded(buf, sizeof buf, coretext::kCursorUpdated, tcur.getCursorID(),
                                static_cast<long>(tcur.getSessionID()),
                                static_cast<double>(tcur.getX()), static_cast<double>(tcur.getY()),
                                static_cast<double>(tcur.getMotionSpeed()),
                                static_cast<double>(tcur.getMotionAccel()));
        queueLogLocked(buf);
    }
}

void AppContainer::removeTuioCursor(const tuio::TuioCursor& tcur) {
    std::lock_guard<std::mutex> lock(queueMutex);
    char buf[coretext::kListenerLineSize];
    // Removals are queued in every state: they wait for the next browser and
    // reach it first, before anything newer.
    idText(buf, sizeof buf, tcur.getCursorID());
    if (touchesDownKept_) touchesDown_.erase(tcur.getCursorID());
    const bool forActivePage = server.state() == ServerSocket::active;
    queueRemoval(tcur.getCursorID(), buf, forActivePage);
    if (forActivePage) frameQueuedCursors.store(true, std::memory_order_relaxed);
    if (logTraffic.load()) {
        platform::formatBounded(buf, sizeof buf, coretext::kCursorRemoved, tcur.getCursorID(),
                                static_cast<long>(tcur.getSessionID()));
        queueLogLocked(buf);
    }
}

void AppContainer::queuedForActivePage() {
    // Removals that waited for a browser are now that browser's too: they go
    // out with what follows, or are dropped with it if it leaves first.
    if (laterPageFrom_ == kNone) return;
    laterPageFrom_ = kNone;
    removalsForLaterPage_.clear();
}

void AppContainer::queueMove(int32_t cursorID, const char* idText, float x, float y) {
    queuedForActivePage();
    // The queue only grows until the tick takes it whole, so from the mark on
    // every move is indexed, and below it nothing needs to be: the moves of
    // a browser that keeps up cost no index at all.
    if (pendingCursors.size() >= kCoalesceMovesAbove) {
        const auto [it, added] =
            queuedMoves_.try_emplace(objectKey('c', cursorID), pendingCursors.size());
        if (!added) {
            // The browser gets the cursor's newest position; the ones in
            // between would only have made it later still.
            pendingCursors[it->second].x = x;
            pendingCursors[it->second].y = y;
            return;
        }
    }
    pendingCursors.emplace_back(idText, coretext::kOpUpdated, x, y);
}

void AppContainer::queueRemoval(int32_t cursorID, const char* idText, bool forActivePage) {
    if (forActivePage) {
        queuedForActivePage();
    } else {
        // Waiting for a browser that is not there yet: the same finger number
        // lifting again adds nothing it needs to hear.
        if (!removalsForLaterPage_.insert(cursorID).second) return;
        if (laterPageFrom_ == kNone) laterPageFrom_ = pendingCursors.size();
    }
    queuedMoves_.erase(objectKey('c', cursorID));
    pendingCursors.emplace_back(idText, coretext::kOpRemoved, -1.0f, -1.0f);
}

void AppContainer::forgetQueueIndexesLocked() {
    queuedMoves_.clear();
    removalsForLaterPage_.clear();
    laterPageFrom_ = kNone;
}

void AppContainer::takeCursors(std::vector<BasicCursor>& out) {
    std::lock_guard<std::mutex> lock(queueMutex);
    out.swap(pendingCursors);
    forgetQueueIndexesLocked();
}

void AppContainer::touchesDownLocked(std::vector<BasicCursor>& out) const {
    out.clear();
    char id[16];
    for (const auto& [cursor, at] : touchesDown_) {
        idText(id, sizeof id, cursor);
        out.emplace_back(id, coretext::kOpAdded, at.x, at.y);
    }
}

void AppContainer::queueTouchesDownForJoiningPage() {
    std::lock_guard<std::mutex> lock(queueMutex);
    touchesDownLocked(pendingCursors);
    forgetQueueIndexesLocked();
}

void AppContainer::takeCursorsAndTouchesDown(std::vector<BasicCursor>& queued,
                                             std::vector<BasicCursor>& touchesDown) {
    std::lock_guard<std::mutex> lock(queueMutex);
    queued.swap(pendingCursors);
    forgetQueueIndexesLocked();
    touchesDownLocked(touchesDown);
}

void AppContainer::dropCursorsOfActivePage() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (server.state() != ServerSocket::active) return;
    pendingCursors.clear();
    forgetQueueIndexesLocked();
}

std::size_t AppContainer::takeLog(std::vector<std::string>& out) {
    // Every tick looks, and with Exhaustive logging off there is never
    // anything: the lock is left to the receive thread, which takes it for
    // every event.
    if (!logQueued_.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> lock(queueMutex);
    out.swap(pendingLog);
    logQueued_.store(false, std::memory_order_relaxed);
    return std::exchange(pendingLogDropped, 0);
}

std::size_t AppContainer::queuedCursorCount() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return pendingCursors.size();
}

std::size_t AppContainer::queuedLogCount() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return pendingLog.size();
}

std::vector<BasicCursor> AppContainer::queuedCursors() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return pendingCursors;
}

std::vector<std::string> AppContainer::queuedLog() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return pendingLog;
}

std::size_t AppContainer::dropCursorsOfGonePage() {
    std::lock_guard<std::mutex> lock(queueMutex);
    const std::size_t gone = laterPageFrom_ == kNone ? pendingCursors.size() : laterPageFrom_;
    pendingCursors.erase(pendingCursors.begin(),
                         pendingCursors.begin() + static_cast<std::ptrdiff_t>(gone));
    // Only removals for a later browser are left, one per cursor number.
    queuedMoves_.clear();
    laterPageFrom_ = pendingCursors.empty() ? kNone : 0;
    return gone;
}

void AppContainer::refresh(tuio::TuioTime) {
    // The frame's changes are all queued now: a wake-up after its last
    // record, so the tick sends the whole frame in one drain. One is enough
    // until the tick has run: it takes what every frame queued before it.
    if (!frameQueuedCursors.exchange(false, std::memory_order_relaxed)) return;
    if (inTuioBatch_) {
        batchQueuedCursors_ = true;
        return;
    }
    if (!tickWakeupPending.exchange(true)) cursorsQueued.signal();
}

void AppContainer::batchBegins() {
    inTuioBatch_ = true;
}

void AppContainer::batchEnds() {
    inTuioBatch_ = false;
    // Every frame of the batch is queued: one wake-up hands them all over.
    if (!std::exchange(batchQueuedCursors_, false)) return;
    if (!tickWakeupPending.exchange(true)) cursorsQueued.signal();
}
