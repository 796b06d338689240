// The log file's rotation and its writer, the same on every system; each
// system's log_file_os.cpp opens, writes and renames.
#include "platform/log_file.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/error_text.h"
#include "platform/log_file_os.h"

namespace platform::log_file {

namespace {

// How long a writer waits before it tries a full disk again.
constexpr auto kFullDiskRetry = std::chrono::seconds(1);

std::string numbered(const std::string& path, int n) {
    return path + '.' + std::to_string(n);
}

output::QueuedWriter*& theWriter() {
    static output::QueuedWriter* writer = nullptr;
    return writer;
}

}  // namespace

}  // namespace platform::log_file

namespace platform::file_kind {

Kind kindOf(const std::string& path) {
    return log_file::os::kindOf(path);
}

const char* kindText(Kind kind) {
    switch (kind) {
        case Kind::missing:
        case Kind::regularFile:
            return "";
        case Kind::folder:
            return "a folder";
        case Kind::fifo:
            return "a FIFO";
        case Kind::socket:
            return "a socket";
        case Kind::device:
            return "a device";
        case Kind::other:
            break;
    }
    return "something else";
}

}  // namespace platform::file_kind

namespace platform::log_file {

using file_kind::Kind;
using file_kind::kindText;

RotatingFile::RotatingFile(std::string path, std::uint64_t rotateAt, int keep)
    : path_(std::move(path)), rotateAt_(rotateAt), keep_(keep) {}

RotatingFile::~RotatingFile() {
    if (opened_) os::close(handle_);
}

std::unique_ptr<RotatingFile> RotatingFile::open(const std::string& path, std::string& error,
                                                 std::uint64_t rotateAt, int keep) {
    std::unique_ptr<RotatingFile> file(new RotatingFile(path, rotateAt, keep));
    int why = 0;
    bool notRegular = false;
    if (!os::openForAppend(path, file->handle_, file->size_, why, notRegular)) {
        const Kind kind = os::kindOf(path);
        error = "The log file \"" + path + "\" cannot be opened: " +
                (notRegular || (kind != Kind::missing && kind != Kind::regularFile)
                     ? std::string("it is ") + kindText(kind) + ", not a regular file"
                     : errorText(why)) +
                "; the log goes on without it.";
        return nullptr;
    }
    file->opened_ = true;
    return file;
}

bool RotatingFile::rotate() {
    os::close(handle_);
    opened_ = false;
    // The oldest goes, each other moves one up, and the file becomes .1.
    os::remove(numbered(path_, keep_));
    for (int n = keep_ - 1; n >= 1; --n) os::renameOver(numbered(path_, n), numbered(path_, n + 1));
    if (keep_ >= 1)
        os::renameOver(path_, numbered(path_, 1));
    else
        os::remove(path_);
    int why = 0;
    bool notRegular = false;
    if (!os::openForAppend(path_, handle_, size_, why, notRegular)) return false;
    opened_ = true;
    return true;
}

bool RotatingFile::write(const char* data, std::size_t size) {
    if (size == 0) return true;
    if (opened_ && size_ > 0 && size_ + size > rotateAt_ && !rotate()) return false;
    if (!opened_) return false;
    while (size > 0) {
        std::size_t written = 0;
        int why = 0;
        const bool ok = os::writeAll(handle_, data, size, written, why);
        data += written;
        size -= written;
        size_ += written;
        if (ok) break;
        // A full disk may have room again later: the queue in front keeps
        // the program from waiting meanwhile.
        if (!os::diskFull(why)) return false;
        std::this_thread::sleep_for(kFullDiskRetry);
    }
    return true;
}

bool open(const std::string& path, std::string& error) {
    if (theWriter() != nullptr) return true;
    std::unique_ptr<RotatingFile> file = RotatingFile::open(path, error);
    if (!file) return false;
    // Kept for the program's life, as the writer that uses it.
    RotatingFile* const into = file.release();
    theWriter() = new output::QueuedWriter(
        [into](const char* data, std::size_t size) { return into->write(data, size); },
        kQueueBound);
    return true;
}

output::QueuedWriter* writer() {
    return theWriter();
}

void finish() {
    if (output::QueuedWriter* w = theWriter()) w->finish(std::chrono::milliseconds(500));
}

}  // namespace platform::log_file
