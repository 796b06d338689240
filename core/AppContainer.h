// The one application state: the WebSocket server, the TUIO client while one
// exists, the switches the window sets, and the two queues that carry work
// from the TUIO receive thread to the user-interface thread.
//
// The same object is the TUIO listener. Its listener operations run on the
// receive thread and only read the server state and logTraffic and append to
// the queues under queueMutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/wakeup.h"
#include "tuio/AddressRange.h"
#include "tuio/TuioClient.h"
#include "tuio/TuioListener.h"
#include "websocket/ServerSocket.h"
#include "websocket/TuioWebSocket.h"

// A queued cursor event.
struct BasicCursor {
    // Note the order: the ID text first, then the operation letter.
    BasicCursor(const char* id, const char* op, float ix, float iy);

    std::string op;  // "A" added, "U" updated, "R" removed
    std::string id;  // the cursor ID in decimal
    float x;         // -1 for "R"
    float y;         // -1 for "R"

    // Objects and blobs (--objects) travel in the same queue, in order with
    // the cursors: kind 'o' or 'b', id their small number, and for "R" the
    // last values known. Cursors are kind 'c' and use none of these.
    char kind = 'c';
    int32_t symbol = 0;  // an object's
    float angle = 0;
    float width = 0, height = 0, area = 0;  // a blob's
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
    void addTuioBlob(const tuio::TuioBlob& tblb) override;
    void updateTuioBlob(const tuio::TuioBlob& tblb) override;
    void removeTuioBlob(const tuio::TuioBlob& tblb) override;
    void batchBegins() override;
    void batchEnds() override;

    // The TUIO client (user-interface thread only). At most one is held.
    // Creates a client on `port` with this object as its listener and
    // connects it; no client may be held. Returns whether it is connected:
    // one whose connection failed stays held until it is dropped.
    bool connectTuioClient(int32_t port);
    // Disconnects and deletes the held client, if any, and clears
    // tuioConnected. Returns whether one was held. Never call it holding
    // queueMutex: the receive thread may be waiting for it inside a listener
    // operation and must finish before the client can go.
    bool dropTuioClient();
    bool holdsTuioClient() const { return tuioClient != nullptr; }
    // A client is held and says it is connected.
    bool tuioClientConnected() const;
    // The system's error number that kept the held client from its port; 0
    // when none is held or nothing did.
    int tuioOpenError() const;
    // How long a TUIO sender may send nothing before the log says it
    // stopped (tuio/SenderWatch.h); for each client made from now on. Tests
    // shorten it.
    std::chrono::steady_clock::duration tuioQuietAfter = tuio::SenderWatch::kQuietAfter;

    // --- TUIO options of the command line (user-interface thread, before a
    // client is made; each applies to the clients made from then on) ---
    // When a silent sender's touches are lifted (--lift-after).
    tuio::LiftRule tuioLiftRule;
    // Which TUIO senders send every frame, learnt by one client and kept for
    // the next (automatic mode makes a new one for each page).
    std::shared_ptr<tuio::SenderHistory> tuioSenderHistory =
        std::make_shared<tuio::SenderHistory>();
    // The UDP side's local IPv4 address, network byte order; 0: every one
    // (--tuio-listen-address).
    uint32_t tuioListenAddress = 0;
    // Only TUIO from these is decoded (--tuio-from); empty: from anyone.
    std::vector<tuio::AddressRange> tuioFrom;
    // Object and blob events go to every page as lines of their own
    // (--objects); without it only to a page that asks in its request.
    // Read by the receive thread.
    std::atomic<bool> sendObjects{false};
    // The held client or nullptr; for tests that play a client's failure.
    tuio::TuioClient* heldTuioClient() const { return tuioClient.get(); }

    // At exit: stop a still connected TUIO client's receive thread, so no
    // listener operation can run while this object goes away. The client
    // stays held; nothing is logged and the window is not touched. Safe to
    // call more than once.
    void stopTuioForExit();
    // At exit, before anything waits (a name lookup that hangs, the output
    // still to be written): stops the TUIO client and closes its port, the
    // browser's connection and the listening socket, so both ports are free
    // at once for a program started right after this one. Nothing is logged
    // and the window is not touched.
    void releasePortsForExit();

    // The queues, each operation taking queueMutex itself (any thread).
    // Moves every queued record into out (which must be empty) and empties
    // the queue.
    void takeCursors(std::vector<BasicCursor>& out);
    // While a browser is active, the records queued are its own and are
    // dropped; with none active they wait for the next one. The server
    // state is read under the lock, as the listener operations read it.
    void dropCursorsOfActivePage();
    // The browser the records were queued for has gone: drops them, and keeps
    // the removals queued since (while no browser was active), which wait for
    // the next one. Returns how many were dropped.
    std::size_t dropCursorsOfGonePage();
    // Moves every queued log line into out (which must be empty) and returns
    // how many older ones were dropped unshown since the last call.
    std::size_t takeLog(std::vector<std::string>& out);
    // A line page that joins while fingers are down (TUIO kept open by
    // several pages, --pages, or by the raw endpoint, --tuio-ws-port): it is
    // told of each finger down at once, an "A" line at its position now, in
    // cursor order, and from then on gets what the other pages get. Without
    // those options TUIO is connected only once the one page is served, and
    // a page that joins hears of a finger already down from its next "U"
    // line, as always. User-interface thread.
    bool joiningPageLearnsTouchesDown() const { return server.pageLimit > 1 || tuioWsPort != 0; }
    // For the one page that has just joined: the queue is replaced by the
    // "A" records of the fingers down now. What it held was queued before
    // the page was there (removals of fingers it was never told of) or is
    // told by those records.
    void queueTouchesDownForJoiningPage();
    // For pages that join beside others: moves the queue into `queued` (as
    // takeCursors), for the pages already served, and gives the "A" records
    // of the fingers down once those records are sent, for the joining ones.
    void takeCursorsAndTouchesDown(std::vector<BasicCursor>& queued,
                                   std::vector<BasicCursor>& touchesDown);
    // The queues as they stand, for tests: their lengths, and copies.
    std::size_t queuedCursorCount() const;
    std::size_t queuedLogCount() const;
    std::vector<BasicCursor> queuedCursors() const;
    std::vector<std::string> queuedLog() const;

    ServerSocket server;
    // The raw TUIO endpoint (--tuio-ws-port), on while tuioWsPort is not 0:
    // the tick opens and polls it, and the TUIO client hands it every
    // datagram. In automatic mode its pages count as pages for TUIO.
    TuioWebSocket tuioWs;
    int32_t tuioWsPort = 0;
    // Open raw pages when the window was last told (user-interface thread);
    // kTuioWsNotShown before the first time, kTuioWsClosed while its port is
    // not open. The TUIO status it is shown after, as last set.
    static constexpr std::size_t kTuioWsNotShown = static_cast<std::size_t>(-1);
    static constexpr std::size_t kTuioWsClosed = static_cast<std::size_t>(-2);
    std::size_t tuioWsShown = kTuioWsNotShown;
    std::chrono::steady_clock::time_point tuioWsRetryAt{};
    const char* tuioLabelText = "Not connected";
    int32_t tuioLabelColor = 0;
    int32_t lastServerState;
    bool tuioConnected;
    std::atomic<bool> logTraffic;
    bool automaticMode;

    // Once this many records wait, the browser is not keeping up: a new move
    // of a cursor then overwrites that cursor's latest queued move (if
    // nothing of the cursor follows it) instead of adding a record. Adds and
    // removals are always queued, in order. The queue is then bounded by the
    // number of fingers, not by how fast the tracker sends.
    static constexpr std::size_t kCoalesceMovesAbove = 16384;

    // What the active browser was told, kept where frames are sent (the
    // user-interface thread only): the cursor numbers it got an "A" line for
    // and no "R" line yet. When the TUIO client goes, these are lifted.
    std::set<int32_t> cursorsOnPage;
    // The same for objects and blobs, by objectKey, each with the record last
    // sent for it: its lift carries those values.
    std::map<int64_t, BasicCursor> objectsOnPage;
    static int64_t objectKey(char kind, int32_t number) {
        return static_cast<int64_t>(static_cast<unsigned char>(kind)) << 32 |
               static_cast<uint32_t>(number);
    }
    // True from a browser's handshake until the tick has seen it leave.
    bool pageServed = false;
    // With several pages (--pages): the active pages the status shows.
    std::size_t pagesOnStatus = 0;

    // Automatic mode's attempt that keeps failing (user-interface thread
    // only). A port that is taken stays taken for a while: each attempt
    // would log the same lines again, dozens a second for days. So an
    // attempt that logs what the last one logged is not shown, only counted,
    // and the count is logged once something changes.
    struct AutomaticRetry {
        int32_t state = -1;              // the server state of the failing attempt; -1 none
        std::vector<std::string> lines;  // what it logged
        std::size_t repeats = 0;         // failures since, the same way, not shown
        std::chrono::steady_clock::time_point notBefore{};  // the next attempt
    };
    AutomaticRetry autoRetry;
    // The spacing of those attempts: a few dozen a second at most, however
    // often the tick runs for other work.
    static constexpr std::chrono::milliseconds kAutoRetryInterval{25};

    // Given by the receive thread when a frame has queued records for the
    // active browser or log lines, and when its receive loop has ended by
    // itself: the window then runs the service tick at once. Not part of the
    // queues' state: a tick that finds nothing to do is harmless.
    platform::Wakeup cursorsQueued;
    // Receive thread only: the frame under way queued something.
    std::atomic<bool> frameQueuedCursors{false};
    // A wake-up was given since the tick last started: while it is, frames
    // add none (at 100,000 frames a second, one system call each on both
    // threads). Set by the receive thread when it signals; cleared at the
    // start of every tick, after the window has taken the wake-up back, so
    // a frame queued after that point signals again. On a cache line of its
    // own, since the tick writes it every time and the receive thread writes
    // frameQueuedCursors for every event.
    alignas(64) std::atomic<bool> tickWakeupPending{false};
    // Receive thread only: within a batch of datagrams, the wake-up waits
    // for the batch's end, so the tick wakes once for all of it.
    bool inTuioBatch_ = false;
    bool batchQueuedCursors_ = false;

    // The traffic log waits here until a tick shows it; while no browser is
    // served the tick never gets that far, and with Exhaustive logging on
    // the lines would pile up for as long as that lasts. Past this many the
    // oldest half goes at once (cheap per line), counted in
    // pendingLogDropped, and the tick says so before the rest.
    static constexpr std::size_t kPendingLogMax = 20000;

  private:
    std::unique_ptr<tuio::TuioClient> tuioClient;  // none (nullptr) when no client is held
    // Guards the queues and their bookkeeping below. Each member takes it
    // for its own short step and calls nothing outside this object while it
    // holds it, so it is always the last lock taken.
    mutable std::mutex queueMutex;
    std::vector<BasicCursor> pendingCursors;  // guarded by queueMutex
    std::vector<std::string> pendingLog;      // guarded by queueMutex
    std::size_t pendingLogDropped = 0;        // guarded by queueMutex
    // pendingLog holds a line; written under queueMutex, read without it.
    std::atomic<bool> logQueued_{false};

    void queueLogLocked(const char* line);
    void queueMove(int32_t cursorID, const char* idText, float x, float y);
    // Object and blob lines: whether they go to the active page now, and
    // queuing one (coalesced as cursor moves are).
    bool objectsForPageLocked() const;
    void queueObjectLocked(const BasicCursor& record);
    void queueRemoval(int32_t cursorID, const char* idText, bool forActivePage);
    void forgetQueueIndexesLocked();
    void queuedForActivePage();

    // Guarded by queueMutex, with pendingCursors.
    // Where each cursor's latest queued move is, while nothing of that cursor
    // follows it in the queue.
    // Keyed by objectKey ('c' for cursors).
    std::unordered_map<int64_t, std::size_t> queuedMoves_;
    // Cursor numbers with a removal queued while no browser was active: one
    // each is enough for the next browser.
    std::unordered_set<int32_t> removalsForLaterPage_;
    // The fingers down as TUIO reports them, in every server state, by
    // cursor number: kept only while joiningPageLearnsTouchesDown held when
    // the TUIO client was made (touchesDownKept_, read by the receive thread).
    struct TouchDown {
        float x, y;
    };
    std::map<int32_t, TouchDown> touchesDown_;
    bool touchesDownKept_ = false;
    void touchesDownLocked(std::vector<BasicCursor>& out) const;
    // Index of the first record queued while no browser was active; the ones
    // before it were queued for the browser that was active then.
    std::size_t laterPageFrom_ = kNone;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

extern AppContainer app;
