// Quorvel's page server as the command line asks for it: started with the
// program, on 127.0.0.1 (or the --listen-address) at port 3336 (or
// --http-port), serving Quorvel's own pages and a folder of one's own
// (--serve); and the launcher told where it is. Both programs' entries run
// it, on the user-interface thread; the server itself runs on its own.
#pragma once

#include "http/page_server.h"

struct CommandLine;
class WindowOperations;

class PageService {
  public:
    // Logs a line when it was asked for by an option (where it serves) and
    // whenever it cannot serve (why); otherwise nothing.
    void start(const CommandLine& options, WindowOperations& log);
    void stop();

  private:
    http::PageServer server_;
};
