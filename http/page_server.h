// A small web server for pages on this machine: it serves the files of a
// few folders over HTTP, each at a path of its own, and nothing else. Only
// GET and HEAD; one request per connection; at most a fixed number of
// connections, each with a bound on the time its request may take to
// arrive and its answer to be taken. A path never leads out of its folder,
// whatever its form (see http/request.h); a symbolic link is followed only
// while it stays inside. Only a request whose Host names this server is
// answered (websocket::checkHost), so that a web site that rebinds its own
// name to this machine cannot read what is served.
//
// It runs on a thread of its own, apart from the window's tick, and logs
// nothing: start() says whether the port could be had.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace http {

struct Mount {
    std::string prefix;  // "/" or "/name/" ... "/": a path that starts with it
    std::string folder;  // UTF-8; the files served under the prefix
};

struct Limits {
    int maxConnections = 16;
    int requestMilliseconds = 10000;  // from accepting to the request's blank line
    int sendMilliseconds = 10000;     // the most a send may wait for the reader
    int answerMilliseconds = 120000;  // the most the whole answer may take to be read
};

struct PageServerConfig {
    uint32_t address = 0;  // IPv4, network byte order
    uint16_t port = 0;     // 0: any free port (tests)
    // Looked up longest prefix first.
    std::vector<Mount> mounts;
    // Where "/" leads when no mount is "/" (empty: 404).
    std::string rootRedirect;
    Limits limits;
};

class PageServer {
  public:
    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Binds and listens, then serves on its own thread. 0, or the system's
    // error number when the port cannot be had (nothing runs then).
    int start(const PageServerConfig& config);
    void stop();
    bool running() const { return thread_.joinable(); }
    // The port it listens on, 0 when not running.
    uint16_t port() const { return port_; }

  private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
    uint16_t port_ = 0;
};

// The Content-Type a file is served with, by its extension.
const char* contentTypeFor(const std::string& name);

}  // namespace http
