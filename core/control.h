// The control operations the window and the service tick run on `app`, and
// the service tick itself. All run on the user-interface thread.
#pragma once

#include <cstdint>

void t_timerTick();
void t_listenButtonClick(int32_t portNumber);
void t_force(const char* text);
void t_shutdown();
void t_tuio_connect(int32_t portNumber);
void t_tuio_disconnect();
void t_changeLogTraffic(bool state);
void t_startAutomaticMode();
void t_stopAutomaticMode();

// Shows the TUIO status, and with --tuio-ws-port the raw endpoint's after it.
void showTuioStatus(const char* text, int32_t colorCode);
