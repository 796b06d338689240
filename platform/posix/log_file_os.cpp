// The log file on POSIX: open(2) with O_APPEND, rename(2).
#include "platform/log_file_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::log_file::os {

using file_kind::Kind;

// Follows symbolic links, so a link counts as what it points to; a failed stat of whatever cause,
// a dangling link included, comes back as missing.
Kind kindOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Kind::missing;
    if (S_ISREG(st.st_mode)) return Kind::regularFile;
    if (S_ISDIR(st.st_mode)) return Kind::folder;
    if (S_ISFIFO(st.st_mode)) return Kind::fifo;
    if (S_ISSOCK(st.st_mode)) return Kind::socket;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return Kind::device;
    return Kind::other;
}

bool openForAppend(const std::string& path, output::Handle& handle, std::uint64_t& size, int& error,
                   bool& notRegular) {
    notRegular = false;
    // Non-blocking only for the open itself: a FIFO put in the file's place
    // meanwhile must not hold the program up until someone reads it.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the answer holds for the very file
    // opened, even if the name has since been given to another.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = errno;
        notRegular = true;
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    handle = fd;
    // What the file already holds, since O_APPEND adds after it.
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void close(output::Handle handle) {
    ::close(handle);
}

// Goes on after short writes: of 100 bytes, if the first call takes 60, the next offers the 40
// from data + 60. On failure, written still tells how many bytes went out.
bool writeAll(output::Handle handle, const char* data, std::size_t size, std::size_t& written,
              int& error) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(handle, data + written, size - written);
        if (n < 0) {
            // Interrupted before any byte was taken, so the same range is offered again.
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool diskFull(int error) {
    // EDQUOT is a used-up quota, which can come while the disk itself has room.
    return error == ENOSPC || error == EDQUOT;
}

// An existing file at the new name is replaced in one step; descriptors open on either file stay
// with that file.
void renameOver(const std::string& from, const std::string& to) {
    (void)std::rename(from.c_str(), to.c_str());
}

void remove(const std::string& path) {
    (void)::unlink(path.c_str());
}

}  // namespace platform::log_file::os
