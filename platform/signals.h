// How the process treats the signals that ordinary I/O can raise.
#pragma once

namespace platform {

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE
// instead of ending the process by SIGPIPE. Call first thing in main(),
// before any thread starts: a kiosk may run with its standard error piped to
// a logger that has died, and a diagnostic line must not kill the program.
// An ignored signal stays ignored across exec: the browser launcher sets it
// back to the default for the programs it starts.
void ignoreBrokenPipe();

}  // namespace platform
