// Quorvel's page server as the command line asks for it: on 127.0.0.1 (or
// the --listen-address) at port 3336 (or --http-port), serving Quorvel's own
// pages and a folder of one's own (--serve); and the launcher told where it
// is. Asked for by an option, it starts with the program; otherwise it is
// started when the launcher or a help link first opens one of its pages, so
// a program that is never asked for a page opens no port beyond its two.
// Both programs' entries run it, on the user-interface thread; the server
// itself runs on a thread of its own.
#pragma once

#include <cstdint>
#include <string>

#include "http/page_server.h"
#include "http/page_site.h"

struct CommandLine;
class WindowOperations;

class PageService {
  public:
    ~PageService();

    // Logs a line when it was asked for by an option (where it serves) and
    // whenever it cannot serve (why); otherwise nothing. `defaultPort` is
    // the port without --http-port.
    void start(const CommandLine& options, WindowOperations& log,
               uint16_t defaultPort = http::kDefaultPort);
    void stop();

  private:
    void serve(bool askedFor);

    http::PageServer server_;
    http::PageServerConfig config_;
    WindowOperations* log_ = nullptr;
    bool shippedFound_ = true;
    std::string serveFolder_;  // --serve, as given
    bool started_ = false;
};
