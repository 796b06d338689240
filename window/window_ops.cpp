#include "window/window_ops.h"

namespace {
WindowOperations* gWindow = nullptr;
}

namespace Form1Instance {
WindowOperations* theInstance() {
    return gWindow;
}
void setTheInstance(WindowOperations* window) {
    gWindow = window;
}
}  // namespace Form1Instance

void consoleMsg(const char* msg) {
    // Before the window exists nothing can be shown; dropping the line is
    // better than dereferencing nothing.
    if (gWindow != nullptr) gWindow->msgTxt(msg);
}
