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

// The last lookup started, so a caller can see that it is still running,
// and its thread, joined once it has finished (when the next lookup starts,
// or at exit).
std::mutex gLookupMutex;
std::shared_ptr<PeerNameLookup> gLastLookup;
std::thread gLookupThread;

// At exit a lookup still running is waited for a moment, and its thread
// joined: a process that ends while one of its threads is still inside the
// resolver may be killed on the way out (Wine does so) instead of ending
// with its own status. One that hangs longer is left to end with the
// process.
struct JoinLookupAtExit {
    ~JoinLookupAtExit() {
        std::lock_guard<std::mutex> guard(gLookupMutex);
        if (!gLookupThread.joinable()) return;
        bool done = true;
        if (gLastLookup) {
            std::unique_lock<std::mutex> lock(gLastLookup->mutex);
            done = gLastLookup->finished.wait_for(lock, std::chrono::seconds(2),
                                                  [] { return gLastLookup->done; });
        }
        if (done)
            gLookupThread.join();
        else
            gLookupThread.detach();
    }
};
// After the three above, so it goes before them at exit.
JoinLookupAtExit gJoinLookupAtExit;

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
    // The last one has finished (or none ran): its thread ends at once.
    if (gLookupThread.joinable()) gLookupThread.join();
    try {
        gLookupThread = std::thread([lookup, resolve] {
            int result =
                resolve(reinterpret_cast<const sockaddr*>(&lookup->peer), lookup->peerLen,
                        lookup->host, sizeof lookup->host, lookup->serv, sizeof lookup->serv, 0);
            {
                std::lock_guard<std::mutex> lock(lookup->mutex);
                lookup->result = result;
                lookup->done = true;
            }
            lookup->finished.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the numbers are still worth showing.
        return numbersInstead(peer, host, hostLen, serv, servLen);
    }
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
