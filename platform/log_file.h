// The message log's copy in a file of the user's choice (--log-file), for an
// operator who wants yesterday's log and a Windows user who has nothing once
// the window is closed.
//
// The file takes the same lines as the copy on standard output, appended to
// what it holds already. It is bounded: once a line would take it past
// kRotateAt bytes, it becomes PATH.1 (PATH.1 becomes PATH.2, and so on; the
// oldest, PATH.kKeep, goes) and a new PATH begins; so the log takes at most
// (kKeep + 1) * kRotateAt bytes of disk. It never holds the program up: the
// lines go through a bounded queue (output.h's QueuedWriter, kQueueBound
// bytes) that a thread of its own writes out. While the disk is slow, or
// full (the writer then tries again every second), lines that do not fit
// the queue are dropped, counted and named in one line once writing goes
// on, as on standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_kind.h"
#include "platform/output.h"

namespace platform::log_file {

constexpr std::uint64_t kRotateAt = std::uint64_t{8} << 20;  // 8 MiB per file
constexpr int kKeep = 3;                                     // PATH.1 to PATH.3
constexpr std::size_t kQueueBound = std::size_t{1} << 20;    // 1 MiB waiting

// The file's writing side: appends whole pieces of lines, rotating first
// when a piece would take the file past rotateAt. Used by one thread.
class RotatingFile {
  public:
    // Opens path to append to it, creating it; nothing (and the reason in
    // error, one line for the log) when it cannot be opened or is no
    // regular file.
    static std::unique_ptr<RotatingFile> open(const std::string& path, std::string& error,
                                              std::uint64_t rotateAt = kRotateAt, int keep = kKeep);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    // Writes data in full; while the disk is full it tries again every
    // second, as long as that takes. False when it cannot, for good.
    bool write(const char* data, std::size_t size);

  private:
    RotatingFile(std::string path, std::uint64_t rotateAt, int keep);
    bool rotate();

    const std::string path_;
    const std::uint64_t rotateAt_;
    const int keep_;
    output::Handle handle_{};
    bool opened_ = false;
    std::uint64_t size_ = 0;
};

// The process's log file, opened once: its queued writer, which is never
// destroyed (as the standard streams' are not). False with the reason when
// it cannot be opened; the copy then goes nowhere.
bool open(const std::string& path, std::string& error);
// The writer once open, else nullptr.
output::QueuedWriter* writer();
// At exit: what is queued goes out, unless the disk takes nothing for a
// short while.
void finish();

}  // namespace platform::log_file
