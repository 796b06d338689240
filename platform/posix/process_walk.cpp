#include "platform/posix/process_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::browser {

namespace {

// The kernel's flag for a kernel thread, in the flags field of
// /proc/PID/stat (include/linux/sched.h).
constexpr unsigned long kKernelThreadFlag = 0x00200000;

// /proc gives an entry this inode number when it could not set the entry
// up; such an entry says nothing about the process behind it.
constexpr ino_t kNoInode = 1;

bool nameMatches(const char* wanted, const char* name) {
    if (std::strcmp(wanted, name) == 0) return true;
    // Chromium's processes stand for Chrome's too.
    return std::strcmp(wanted, "chrome") == 0 && std::strcmp(name, "chromium") == 0;
}

// The process ID an entry of /proc names, or -1 for every other entry.
long processIdOf(const char* name) {
    if (name[0] < '0' || name[0] > '9') return -1;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(name, &end, 10);
    return *end == '\0' && errno == 0 ? pid : -1;
}

// Reads a small file of the process, PID/file below the walked tree, into
// buf and ends it with a NUL; the number of bytes read, or -1 (the process
// has gone, or the file is not readable).
ssize_t readProcessFile(int tree, const char* entry, const char* file, char* buf,
                        std::size_t size) {
    char path[64];
    const std::size_t entryLength = std::strlen(entry), fileLength = std::strlen(file);
    if (entryLength + 1 + fileLength + 1 > sizeof path) return -1;
    std::memcpy(path, entry, entryLength);
    path[entryLength] = '/';
    std::memcpy(path + entryLength + 1, file, fileLength + 1);
    const int fd = ::openat(tree, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd, buf, size - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return -1;
    buf[n] = '\0';
    return n;
}

// What /proc/PID/stat says of a process: "PID (name) S ppid pgrp session
// tty tpgid flags ...". The name may itself hold blanks and parentheses, so
// it runs to the last closing parenthesis.
struct Stat {
    const char* name = nullptr;  // inside the buffer, ended with a NUL
    bool ended = false;          // state Z (zombie) or X (dead)
    bool kernelThread = false;
};

bool parseStat(char* text, Stat& stat) {
    char* open = std::strchr(text, '(');
    char* close = std::strrchr(text, ')');
    if (open == nullptr || close == nullptr || close < open || close[1] != ' ' || close[2] == '\0')
        return false;
    *close = '\0';
    stat.name = open + 1;
    const char state = close[2];
    stat.ended = state == 'Z' || state == 'X';
    // Five fields after the state come the flags.
    const char* field = close + 3;
    for (int i = 0; i < 5 && field != nullptr; ++i) field = std::strchr(field + 1, ' ');
    if (field == nullptr) return false;
    stat.kernelThread = (std::strtoul(field + 1, nullptr, 10) & kKernelThreadFlag) != 0;
    return true;
}

}  // namespace

ProcessWalk::ProcessWalk(std::string root) : root_(std::move(root)) {}

int32_t ProcessWalk::count(const char* wanted) {
    if (wanted == nullptr) return 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    const int tree = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tree < 0) return 0;
    DIR* dir = ::fdopendir(tree);
    if (dir == nullptr) {
        ::close(tree);
        return 0;
    }
    int32_t count = 0;
    next_.clear();
    // /proc lists processes by rising ID, so one pass along the last walk's
    // list finds each entry there; an entry out of that order is read as
    // if it were new, which costs a read and changes no count.
    std::size_t before = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = processIdOf(entry->d_name);
        if (pid < 0) continue;
        while (before < known_.size() && known_[before].pid < pid) ++before;
        const bool trusted = entry->d_type == DT_DIR && entry->d_ino != kNoInode;
        const bool seen = trusted && before < known_.size() && known_[before].pid == pid &&
                          known_[before].inode == entry->d_ino;
        if (seen && known_[before].kernelThread) {
            next_.push_back(known_[before]);
            continue;
        }
        if (seen) {
            // A user process: its name is read again, and only when it is
            // the one looked for, whether it has ended.
            char comm[64];
            const ssize_t n = readProcessFile(tree, entry->d_name, "comm", comm, sizeof comm);
            if (n <= 0) continue;  // gone meanwhile
            next_.push_back(known_[before]);
            if (comm[n - 1] == '\n') comm[n - 1] = '\0';
            if (!nameMatches(wanted, comm)) continue;
            char text[512];
            Stat stat;
            if (readProcessFile(tree, entry->d_name, "stat", text, sizeof text) > 0 &&
                parseStat(text, stat) && !stat.ended)
                ++count;
            continue;
        }
        // New since the last walk: its stat names it, says whether it has
        // ended and whether it is a kernel thread, in one read.
        char text[512];
        Stat stat;
        if (readProcessFile(tree, entry->d_name, "stat", text, sizeof text) <= 0 ||
            !parseStat(text, stat))
            continue;
        if (trusted) next_.push_back({pid, entry->d_ino, stat.kernelThread});
        if (!stat.kernelThread && !stat.ended && nameMatches(wanted, stat.name)) ++count;
    }
    ::closedir(dir);
    std::swap(known_, next_);
    return count;
}

}  // namespace platform::browser
