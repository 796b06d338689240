#include "websocket/server_log.h"

namespace websocket {

namespace {
LogSink* gSink = nullptr;
}

void setLogSink(LogSink* sink) {
    gSink = sink;
}

LogSink* logSink() {
    return gSink;
}

}  // namespace websocket

void consoleMsg(const char* msg) {
    // Before anything is connected nothing can be shown; dropping the line is
    // better than dereferencing nothing.
    if (websocket::LogSink* sink = websocket::logSink()) sink->consoleMsg(msg);
}
