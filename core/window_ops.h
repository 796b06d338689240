// The operations through which the core reports to the window, and asks it
// for the two automatic-mode commands. The core declares them; the window
// implements them (Form1 on Qt), so nothing here knows a toolkit.
//
// The core and the server are built and tested without a display: tests
// install a recorder. While a window is installed, the server's log lines
// (consoleMsg) reach its msgTxt too. Everything here runs on the
// user-interface thread only.
#pragma once

#include <cstdint>

class WindowOperations {
  public:
    // Colour codes of a status label.
    enum StatusColor : int32_t {
        colorControl = 0,  // the labels' normal background
        colorCyan = 1,
        colorGreen = 2,
        colorYellow = 3,
    };

    virtual ~WindowOperations() = default;

    // Appends msg as a new line at the end of the message log.
    virtual void msgTxt(const char* msg) = 0;
    // Shows lab as the WebSocket server's status, with a colour code.
    virtual void setStatusLabel(const char* lab, int32_t colorCode) = 0;
    // Shows lab as the TUIO client's status and updates the tray icon.
    virtual void setTuioLabel(const char* lab, int32_t colorCode) = 0;
    virtual void modifyListenButton(bool flag) = 0;
    virtual void modifyCloseServerButton(bool flag) = 0;
    virtual void modifyConnectTuioButton(bool flag) = 0;
    // Do what a click on "Listen" / the TUIO "Connect" button does, reading
    // the port box at the time of the call.
    virtual void fake_listenButtonClick() = 0;
    virtual void fake_connect_to_tuio_button_click() = 0;
};

namespace Form1Instance {
// The one window. Set by the window's constructor (or a test), never cleared
// while the program runs. Setting one connects the server's log to it.
WindowOperations* theInstance();
void setTheInstance(WindowOperations* window);
}  // namespace Form1Instance
