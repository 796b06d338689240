// The bounded peer-name lookup, the same on every platform: the system's
// resolver runs on a helper thread, and the caller waits for it only so
// long. Each platform's net_os.cpp supplies systemNameResolver().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/net.h"

namespace platform::net {

namespace {

std::atomic<NameResolver> gResolver{nullptr};

// One name lookup on its helper thread. The thread holds it as long as it
// runs, so a lookup that finishes after its caller stopped waiting writes
// only here, never into the caller's buffers.
struct PeerNameLookup {
    sockaddr_in peer{};
    socklen_t peerLen = 0;
    char host[1025] = {};  // NI_MAXHOST
    char serv[32] = {};    // NI_MAXSERV
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // guarded by mutex, like result
    int result = 0;
};

// The helper thread, kept for the program's life once the first lookup has
// started it: starting a thread for each peer cost a page more than the
// lookup of a name in /etc/hosts itself. It runs one lookup at a time; the
// last one handed to it is kept, so a caller can see that it is still
// running.
class LookupThread {
  public:
    // Hands a lookup over; false if the thread could not be started.
    bool start(const std::shared_ptr<PeerNameLookup>& lookup, NameResolver resolve) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(run, state_);
            } catch (const std::system_error&) {
                return false;
            }
        }
        state_->next = lookup;
        state_->resolve = resolve;
        state_->wake.notify_one();
        return true;
    }

    // At exit a lookup still running is waited for a moment, and the thread
    // joined: a process that ends while one of its threads is still inside
    // the resolver may be killed on the way out (Wine does so) instead of
    // ending with its own status. One that hangs longer is left to end with
    // the process; it holds its own share of the state, so it touches
    // nothing that is gone.
    ~LookupThread() {
        std::shared_ptr<PeerNameLookup> last;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (!thread_.joinable()) return;
            state_->stopping = true;
            last = state_->current ? state_->current : state_->next;
            state_->wake.notify_one();
        }
        bool done = true;
        if (last) {
            std::unique_lock<std::mutex> lock(last->mutex);
            done =
                last->finished.wait_for(lock, std::chrono::seconds(2), [&] { return last->done; });
        }
        if (done)
            thread_.join();
        else
            thread_.detach();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::shared_ptr<PeerNameLookup> next, current;
        NameResolver resolve = nullptr;
        bool stopping = false;
    };

    static void run(std::shared_ptr<State> state) {
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->next || state->stopping; });
            if (!state->next) return;
            state->current = std::move(state->next);
            state->next.reset();
            const std::shared_ptr<PeerNameLookup> lookup = state->current;
            const NameResolver resolve = state->resolve;
            lock.unlock();
            const int result =
                resolve(reinterpret_cast<const sockaddr*>(&lookup->peer), lookup->peerLen,
                        lookup->host, sizeof lookup->host, lookup->serv, sizeof lookup->serv, 0);
            {
                std::lock_guard<std::mutex> done(lookup->mutex);
                lookup->result = result;
                lookup->done = true;
            }
            lookup->finished.notify_all();
            lock.lock();
            state->current.reset();
            if (state->stopping) return;
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;  // detached only if a lookup hangs at exit
};

// The last lookup started, guarded by gLookupMutex, which also makes the
// lookups one at a time.
std::mutex gLookupMutex;
std::shared_ptr<PeerNameLookup> gLastLookup;
bool gPrepared = false;  // guarded by gLookupMutex
// After the two above, so it goes before them at exit.
LookupThread gLookupThread;

bool running(const std::shared_ptr<PeerNameLookup>& lookup) {
    if (!lookup) return false;
    std::lock_guard<std::mutex> lock(lookup->mutex);
    return !lookup->done;
}

NameLookup numbersInstead(const sockaddr_in& peer, char* host, std::size_t hostLen, char* serv,
                          std::size_t servLen) {
    std::snprintf(host, hostLen, "%s", dottedAddress(peer));
    std::snprintf(serv, servLen, "%u", static_cast<unsigned>(ntohs(peer.sin_port)));
    return NameLookup::late;
}

}  // namespace

void prepareNameLookup(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> guard(gLookupMutex);
    // Once, and never in the way of a peer's lookup: one that has started
    // (or waits for the thread) is not replaced.
    if (gPrepared || gLastLookup) return;
    gPrepared = true;
    auto lookup = std::make_shared<PeerNameLookup>();
    lookup->peer.sin_family = AF_INET;
    lookup->peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lookup->peerLen = static_cast<socklen_t>(sizeof lookup->peer);
    if (!gLookupThread.start(lookup, systemNameResolver())) return;
    // Waited for like a peer's, so the files it reads are closed again by
    // the time the caller goes on; one that takes longer goes on alone.
    std::unique_lock<std::mutex> lock(lookup->mutex);
    lookup->finished.wait_for(lock, wait, [&] { return lookup->done; });
}

void setNameResolverForTesting(NameResolver resolver) {
    gResolver.store(resolver);
}

NameLookup lookupPeerName(const sockaddr_in& peer, socklen_t peerLen, char* host,
                          std::size_t hostLen, char* serv, std::size_t servLen,
                          std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> guard(gLookupMutex);
    // One helper at a time: peers arriving while a lookup hangs (a dead DNS
    // server) must not start one thread each.
    if (running(gLastLookup)) return numbersInstead(peer, host, hostLen, serv, servLen);

    auto lookup = std::make_shared<PeerNameLookup>();
    lookup->peer = peer;
    lookup->peerLen = peerLen < static_cast<socklen_t>(sizeof peer)
                          ? peerLen
                          : static_cast<socklen_t>(sizeof peer);
    NameResolver resolve = gResolver.load();
    if (resolve == nullptr) resolve = systemNameResolver();
    // No thread to be had: the numbers are still worth showing.
    if (!gLookupThread.start(lookup, resolve))
        return numbersInstead(peer, host, hostLen, serv, servLen);
    gLastLookup = lookup;

    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->finished.wait_for(lock, wait, [&] { return lookup->done; }))
        return numbersInstead(peer, host, hostLen, serv, servLen);
    if (lookup->result != 0) return NameLookup::failed;
    std::snprintf(host, hostLen, "%s", lookup->host);
    std::snprintf(serv, servLen, "%s", lookup->serv);
    return NameLookup::found;
}

}  // namespace platform::net
