#include "http/page_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "http/request.h"
#include "platform/net.h"
#include "platform/owned_socket.h"
#include "platform/socket_poll.h"

namespace http {

namespace fs = std::filesystem;
namespace net = platform::net;
using Clock = std::chrono::steady_clock;

namespace {

// What a file is read in for sending, and how long a connection that has
// had its answer may still send us bytes we drop, so that closing it does
// not reset the answer away before the reader took it.
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kLingerMilliseconds = 2000;
// Room in the system's queue for a crowd of clients arriving at once (a
// thousand at least), taken as places free: with a small queue the system
// drops their connection requests, and each client tries again only after
// a second, then two, four... The system caps it at its own maximum.
constexpr int kBacklog = SOMAXCONN > 1024 ? SOMAXCONN : 1024;
constexpr int kAcceptRestMilliseconds = 100;
// The loop's waits: none longer than a minute (a later deadline is waited
// for in steps, and the count always fits the poller's int); once a second
// where no waker could be made, so that a stop is still seen; and a short
// rest after a wait that failed, so that the loop does not spin on it.
constexpr long long kLongestWaitMilliseconds = 60000;
constexpr int kStopCheckMilliseconds = 1000;
constexpr int kFailedWaitRestMilliseconds = 10;
// What one receive takes of a request; the room for an answer's head line
// and header lines; the room for an error answer's one-line body.
constexpr std::size_t kReceiveChunk = 4096;
constexpr std::size_t kHeadRoom = 512;
constexpr std::size_t kErrorBodyRoom = 96;

struct Status {
    int code;
    const char* reason;
};
constexpr Status kStatuses[] = {
    {200, "OK"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {421, "Misdirected Request"},
    {431, "Request Header Fields Too Large"},
};

const char* reasonFor(int code) {
    for (const Status& s : kStatuses)
        if (s.code == code) return s.reason;
    return "Error";
}

std::string responseHead(int code, const char* type, uint64_t length, const std::string& extra) {
    char head[kHeadRoom];
    std::snprintf(head, sizeof head,
                  "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %llu\r\n"
                  "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n"
                  "Connection: close\r\n",
                  code, reasonFor(code), type, static_cast<unsigned long long>(length));
    return head + extra + "\r\n";
}

fs::path fromUtf8(const std::string& text) {
    return fs::u8path(text);
}

// Whether `inner` lies in `outer` (both canonical).
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

std::vector<std::string> splitPrefix(const std::string& prefix) {
    std::vector<std::string> names;
    std::size_t from = 1;
    while (from < prefix.size()) {
        std::size_t to = prefix.find('/', from);
        if (to == std::string::npos) to = prefix.size();
        if (to > from) names.push_back(prefix.substr(from, to - from));
        from = to + 1;
    }
    return names;
}

struct Connection {
    net::OwnedSocket socket;
    Reached reached;  // the address and port the peer connected to
    enum class Phase { reading, sending, closing } phase = Phase::reading;
    Clock::time_point deadline;
    Clock::time_point answerBy;  // while sending: the end of the answer's time
    std::string in;
    std::string out;
    std::size_t outFrom = 0;
    std::unique_ptr<std::ifstream> file;
    uint64_t fileLeft = 0;
};

}  // namespace

const char* contentTypeFor(const std::string& name) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/plain; charset=utf-8"},
        {".ts", "text/plain; charset=utf-8"},
        {".mts", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".wav", "audio/wav"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
    };
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t dot = lower.rfind('.');
    if (dot != std::string::npos)
        for (const auto& t : kTypes)
            if (lower.compare(dot, std::string::npos, t.extension) == 0) return t.type;
    return "application/octet-stream";
}

struct PageServer::Loop {
    PageServerConfig config;
    net::OwnedSocket listener;
    uint16_t port = 0;  // the listener's
    net::SocketPoller poller;
    std::atomic<bool> stopping{false};
    std::vector<std::unique_ptr<Connection>> connections;
    // After an accept that failed for want of descriptors or memory the
    // listener would stay readable: it rests until then instead of spinning.
    Clock::time_point acceptRestsUntil;
    struct Root {
        std::vector<std::string> prefix;
        fs::path folder;
    };
    std::vector<Root> roots;  // longest prefix first

    void run();
    // How long the loop's wait may take, for the earliest deadline `next`
    // (Clock::time_point::max(): none); -1 for no limit.
    int waitMilliseconds(Clock::time_point next) const;
    void accept(Clock::time_point now);
    void readFrom(Connection& c, Clock::time_point now);
    void sendTo(Connection& c, Clock::time_point now);
    void answer(Connection& c, const Request& request);
    const Root* rootFor(const Request& request) const;
    bool locateFile(Connection& c, const Request& request, const Root& root, fs::path* real);
    void answerFile(Connection& c, const Request& request, const fs::path& real);
    void answerError(Connection& c, int code, bool headOnly, const std::string& extra = {});
    void answerRedirect(Connection& c, int code, const std::string& location, bool headOnly);
    void finish(Connection& c, Clock::time_point now);
};

PageServer::PageServer() = default;

PageServer::~PageServer() {
    stop();
}

int PageServer::start(const PageServerConfig& config) {
    stop();
    if (const int error = net::startup(); error != 0) return error;
    auto loop = std::make_unique<Loop>();
    loop->config = config;
    for (const Mount& m : config.mounts) {
        std::error_code ec;
        fs::path folder = fs::canonical(fromUtf8(m.folder), ec);
        if (ec) folder = fromUtf8(m.folder);  // served as missing
        loop->roots.push_back({splitPrefix(m.prefix), folder});
    }
    std::stable_sort(
        loop->roots.begin(), loop->roots.end(),
        [](const Loop::Root& a, const Loop::Root& b) { return a.prefix.size() > b.prefix.size(); });
    net::OwnedSocket s(net::openTcpSocket());
    if (!s.open()) return net::lastError();
    if (net::setNonBlocking(s.get()) != 0 ||
        net::bindIPv4(s.get(), config.address, config.port) != 0 ||
        net::listenOn(s.get(), kBacklog) != 0) {
        const int error = net::lastError();
        return error == 0 ? -1 : error;
    }
    port_ = static_cast<uint16_t>(net::localPort(s.get()));
    loop->listener = std::move(s);
    loop->port = port_;
    loop_ = std::move(loop);
    thread_ = std::thread([l = loop_.get()] { l->run(); });
    return 0;
}

void PageServer::stop() {
    if (!loop_) return;
    loop_->stopping.store(true);
    loop_->poller.wake();
    if (thread_.joinable()) thread_.join();
    // Closes every connection, then the listener: the loop's members go
    // in the reverse of their order.
    loop_.reset();
    port_ = 0;
}

void PageServer::Loop::run() {
    std::vector<net::PollEntry> entries;
    while (!stopping.load()) {
        const int max = std::max(1, config.limits.maxConnections);
        entries.clear();
        net::PollEntry l;
        l.socket = listener.get();
        const bool resting = Clock::now() < acceptRestsUntil;
        l.wantRead = static_cast<int>(connections.size()) < max && !resting;
        entries.push_back(l);
        Clock::time_point next = resting ? acceptRestsUntil : Clock::time_point::max();
        for (const auto& c : connections) {
            net::PollEntry e;
            e.socket = c->socket.get();
            e.wantRead = c->phase != Connection::Phase::sending;
            e.wantWrite = c->phase == Connection::Phase::sending;
            entries.push_back(e);
            next = std::min(next, c->deadline);
        }
        if (poller.wait(entries, waitMilliseconds(next)) == net::kSocketError) {
            // Nothing sensible to do but not to spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(kFailedWaitRestMilliseconds));
            continue;
        }
        if (stopping.load()) break;
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            const net::PollEntry& e = entries[i + 1];
            if (e.readable || e.failed) {
                if (c.phase == Connection::Phase::sending)
                    sendTo(c, now);
                else
                    readFrom(c, now);
            } else if (e.writable) {
                sendTo(c, now);
            }
            if (!c.socket.open() || now < c.deadline) continue;
            // Out of time. Once the answer is out (closing) a plain close
            // lets its last bytes go; before that, what the kernel still
            // holds for a reader too slow is dropped with the connection.
            if (c.phase == Connection::Phase::closing)
                c.socket.close();
            else
                c.socket.abort();
        }
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const auto& c) { return !c->socket.open(); }),
                          connections.end());
        if (entries[0].readable || entries[0].failed) accept(now);
    }
}

int PageServer::Loop::waitMilliseconds(Clock::time_point next) const {
    int timeout = -1;
    if (next != Clock::time_point::max()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, kLongestWaitMilliseconds));
    }
    if (!poller.canWake() && (timeout < 0 || timeout > kStopCheckMilliseconds))
        timeout = kStopCheckMilliseconds;
    return timeout;
}

void PageServer::Loop::accept(Clock::time_point now) {
    while (static_cast<int>(connections.size()) < std::max(1, config.limits.maxConnections)) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        net::OwnedSocket s(net::acceptPeer(listener.get(), &peer, &length));
        if (!s.open()) {
            if (net::lastError() != net::wouldBlockError())
                acceptRestsUntil = now + std::chrono::milliseconds(kAcceptRestMilliseconds);
            return;
        }
        auto c = std::make_unique<Connection>();
        c->reached = {net::localAddress(s.get()), port};
        c->socket = std::move(s);
        c->deadline = now + std::chrono::milliseconds(config.limits.requestMilliseconds);
        connections.push_back(std::move(c));
    }
}

void PageServer::Loop::readFrom(Connection& c, Clock::time_point now) {
    char buf[kReceiveChunk];
    const int n = net::receive(c.socket.get(), buf, sizeof buf);
    if (n == 0 || (n < 0 && net::lastError() != net::wouldBlockError())) {
        c.socket.close();
        return;
    }
    if (n < 0) return;
    if (c.phase == Connection::Phase::closing) return;  // dropped
    c.in.append(buf, static_cast<std::size_t>(n));
    std::size_t headLength = 0;
    switch (findHeadEnd(c.in, &headLength)) {
        case HeadState::incomplete:
            return;
        case HeadState::tooLarge:
            answerError(c, 431, false);
            break;
        case HeadState::complete:
            answer(c, parseRequest(std::string_view(c.in).substr(0, headLength), c.reached));
            break;
    }
    c.in.clear();
    c.in.shrink_to_fit();
    c.phase = Connection::Phase::sending;
    c.answerBy = now + std::chrono::milliseconds(config.limits.answerMilliseconds);
    c.deadline =
        std::min(c.answerBy, now + std::chrono::milliseconds(config.limits.sendMilliseconds));
    sendTo(c, now);
}

void PageServer::Loop::sendTo(Connection& c, Clock::time_point now) {
    for (;;) {
        if (c.outFrom == c.out.size()) {
            c.out.clear();
            c.outFrom = 0;
            if (c.file && c.fileLeft > 0) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<uint64_t>(c.fileLeft, kChunk));
                c.out.resize(want);
                c.file->read(c.out.data(), static_cast<std::streamsize>(want));
                const std::size_t got = static_cast<std::size_t>(c.file->gcount());
                c.out.resize(got);
                // A file that shrank while it was sent: the length is
                // already out, so only closing can tell the reader.
                if (got == 0) {
                    c.socket.close();
                    return;
                }
                c.fileLeft -= got;
            } else {
                finish(c, now);
                return;
            }
        }
        const int n = net::sendBytes(c.socket.get(), c.out.data() + c.outFrom,
                                     static_cast<int>(c.out.size() - c.outFrom));
        if (n < 0) {
            if (net::lastError() != net::wouldBlockError()) c.socket.close();
            return;
        }
        c.outFrom += static_cast<std::size_t>(n);
        // A reader that takes a little now and then keeps its connection
        // only for the answer's time: a slow trickle cannot hold a place.
        c.deadline =
            std::min(c.answerBy, now + std::chrono::milliseconds(config.limits.sendMilliseconds));
    }
}

void PageServer::Loop::finish(Connection& c, Clock::time_point now) {
    c.file.reset();
    c.out = std::string();
    net::shutdownSending(c.socket.get());
    c.phase = Connection::Phase::closing;
    c.deadline = now + std::chrono::milliseconds(kLingerMilliseconds);
}

void PageServer::Loop::answerError(Connection& c, int code, bool headOnly,
                                   const std::string& extra) {
    char body[kErrorBodyRoom];
    std::snprintf(body, sizeof body, "%d %s\n", code, reasonFor(code));
    c.out = responseHead(code, "text/plain; charset=utf-8", std::char_traits<char>::length(body),
                         extra);
    if (!headOnly) c.out += body;
}

void PageServer::Loop::answerRedirect(Connection& c, int code, const std::string& location,
                                      bool headOnly) {
    answerError(c, code, headOnly, "Location: " + location + "\r\n");
}

void PageServer::Loop::answer(Connection& c, const Request& request) {
    if (request.status != 0) {
        answerError(c, request.status, request.headOnly,
                    request.status == 405 ? "Allow: GET, HEAD\r\n" : "");
        return;
    }
    const Root* root = rootFor(request);
    if (root == nullptr) {
        if (request.segments.empty() && !config.rootRedirect.empty())
            answerRedirect(c, 302, config.rootRedirect, request.headOnly);
        else
            answerError(c, 404, request.headOnly);
        return;
    }
    fs::path real;
    if (locateFile(c, request, *root, &real)) answerFile(c, request, real);
}

const PageServer::Loop::Root* PageServer::Loop::rootFor(const Request& request) const {
    for (const Root& r : roots) {
        if (r.prefix.size() > request.segments.size()) continue;
        if (std::equal(r.prefix.begin(), r.prefix.end(), request.segments.begin())) return &r;
    }
    return nullptr;
}

// The real file the request names below its root; false once the answer
// (404, or the redirect to a folder's address) is set instead.
bool PageServer::Loop::locateFile(Connection& c, const Request& request, const Root& root,
                                  fs::path* real) {
    fs::path file = root.folder;
    for (std::size_t i = root.prefix.size(); i < request.segments.size(); ++i)
        file /= fromUtf8(request.segments[i]);
    std::error_code ec;
    *real = fs::canonical(file, ec);
    if (ec || !isWithin(*real, root.folder)) {
        answerError(c, 404, request.headOnly);
        return false;
    }
    if (fs::is_directory(*real, ec)) {
        // A folder's address ends in a slash, so that its pages' relative
        // links work; its page is its index.html.
        if (!request.endsInSlash) {
            answerRedirect(c, 301, request.path + "/", request.headOnly);
            return false;
        }
        *real = fs::canonical(*real / "index.html", ec);
        if (ec || !isWithin(*real, root.folder)) {
            answerError(c, 404, request.headOnly);
            return false;
        }
    } else if (request.endsInSlash) {
        answerError(c, 404, request.headOnly);
        return false;
    }
    return true;
}

void PageServer::Loop::answerFile(Connection& c, const Request& request, const fs::path& real) {
    std::error_code ec;
    if (!fs::is_regular_file(real, ec)) {
        answerError(c, 404, request.headOnly);
        return;
    }
    const uint64_t size = fs::file_size(real, ec);
    auto in = std::make_unique<std::ifstream>(real, std::ios::binary);
    if (ec || !*in) {
        answerError(c, 404, request.headOnly);
        return;
    }
    c.out = responseHead(200, contentTypeFor(real.filename().u8string()), size, {});
    if (!request.headOnly) {
        c.file = std::move(in);
        c.fileLeft = size;
    }
}

}  // namespace http
