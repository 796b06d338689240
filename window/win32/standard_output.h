// Standard output and standard error of a GUI program on Windows.
//
// A program of the Windows subsystem gets no console of its own. What it
// writes goes to the handles it inherited (a pipe or a file a caller
// redirected to), or, with none, to the console of the process that started
// it (a command prompt), which it attaches to the first time it is needed.
#pragma once

#include <windows.h>

#include <string>

namespace standard_output {

// The handle to write to, or INVALID_HANDLE_VALUE when there is nowhere.
HANDLE out();
HANDLE err();

// Writes text (UTF-8) in full: to a console as its characters, elsewhere as
// the bytes. False when it could not.
bool write(HANDLE to, const std::string& text);

}  // namespace standard_output
