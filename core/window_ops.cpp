#include "core/window_ops.h"

#include "websocket/server_log.h"

namespace {

WindowOperations* gWindow = nullptr;

// The server's lines go to whichever window is installed when they are
// logged: automatic mode puts a stand-in in front of the window for the
// length of an attempt, and the server's lines must pass it too.
class ServerLogToWindow : public websocket::LogSink {
  public:
    void consoleMsg(const char* msg) override {
        if (gWindow != nullptr) gWindow->msgTxt(msg);
    }
};
ServerLogToWindow gServerLog;

}  // namespace

namespace Form1Instance {
WindowOperations* theInstance() {
    return gWindow;
}
void setTheInstance(WindowOperations* window) {
    gWindow = window;
    websocket::setLogSink(window != nullptr ? &gServerLog : nullptr);
}
}  // namespace Form1Instance
