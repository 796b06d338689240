// What the log file (platform/log_file.cpp) asks of each system. Private to
// the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/log_file.h"

namespace platform::log_file::os {

file_kind::Kind kindOf(const std::string& path);
// Opens path (UTF-8) for appending, creating it; only a regular file. False
// with the system's error number, or with notRegular set.
bool openForAppend(const std::string& path, output::Handle& handle, std::uint64_t& size, int& error,
                   bool& notRegular);
void close(output::Handle handle);
// Writes all of data; false with the system's error number.
bool writeAll(output::Handle handle, const char* data, std::size_t size, std::size_t& written,
              int& error);
// Whether a failed write is one of a full disk (or quota), worth trying
// again later.
bool diskFull(int error);
// Renames from over to, replacing it; removes path. Errors are ignored by
// the caller (a missing older file is no fault).
void renameOver(const std::string& from, const std::string& to);
void remove(const std::string& path);

}  // namespace platform::log_file::os
