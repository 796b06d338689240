#include "window/qt/copy_claim.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// A later copy's connection is its request; the holder answers it with this
// once its window is on its way to the front.
constexpr char kShown = 'k';
// A name freed while it is being asked (the holder just ended) is tried again.
constexpr int kAttempts = 3;

socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace, no file.
    const std::size_t n = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), n);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

bool sameUser(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

}  // namespace

CopyClaim::CopyClaim(const std::string& base) {
    const std::string name = base + "-uid" + std::to_string(::geteuid());
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listening < 0) return;
        if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
            ::listen(listening, 8) == 0) {
            myListening = listening;
            return;
        }
        const int bindError = errno;
        ::close(listening);
        if (bindError != EADDRINUSE) return;

        const int asking = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (asking < 0) return;
        if (::connect(asking, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            // Someone else's program on our name is no copy of ours: the
            // ports tell the rest, as they always have.
            if (sameUser(asking))
                myAsking = asking;
            else
                ::close(asking);
            return;
        }
        ::close(asking);
    }
}

CopyClaim::~CopyClaim() {
    for (int s : {myListening, myAsking})
        if (s >= 0) ::close(s);
}

bool CopyClaim::askToShow(std::chrono::milliseconds wait) {
    if (myAsking < 0) return false;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{myAsking, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char answer = 0;
        return ::recv(myAsking, &answer, 1, 0) == 1 && answer == kShown;
    }
}

bool CopyClaim::takeRequests() {
    bool asked = false;
    for (;;) {
        const int peer = ::accept4(myListening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) {
            if (errno == EINTR) continue;
            return asked;
        }
        // Each request is answered at once and let go: nothing is kept per
        // asker, however many come.
        if (sameUser(peer)) {
            asked = true;
            ::send(peer, &kShown, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::close(peer);
    }
}
