// What a path names, as far as writing a file there goes: the program's log
// file and the sender's recordings refuse a FIFO, a socket or a device,
// which a plain write would block on, or turn into something else.
#pragma once

#include <string>

namespace platform::file_kind {

enum class Kind { missing, regularFile, folder, fifo, socket, device, other };
// Links are followed.
Kind kindOf(const std::string& path);
// "a folder", "a FIFO", "a socket", "a device", "something else"; empty for
// missing and regularFile, which a file may be written to.
const char* kindText(Kind kind);

}  // namespace platform::file_kind
