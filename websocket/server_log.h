// Where the server's log lines go: its own small sink, so the server knows
// nothing of what shows them. The core connects it to the window's message
// log; a test connects a recorder. Used on the user-interface thread only.
#pragma once

namespace websocket {

class LogSink {
  public:
    // Receives one log line, a fixed English sentence or a formatted one.
    virtual void consoleMsg(const char* msg) = 0;

  protected:
    ~LogSink() = default;
};

// The sink for every line the server logs from now on; nullptr (the start)
// drops them.
void setLogSink(LogSink* sink);
LogSink* logSink();

}  // namespace websocket

// Hands msg unchanged to the server's sink. The server logs only through this.
void consoleMsg(const char* msg);
