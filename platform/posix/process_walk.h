// Counting the running processes that carry a name, from /proc, cheaply
// enough for the browser watcher to do it every second.
//
// A process's name is the one /proc/PID/comm and /proc/PID/stat give (what
// the process was started as, or renamed itself to). About half the
// processes of a desktop are kernel threads, which can never be a browser:
// they are not started from a program file, and no other process can rename
// one. A walk remembers which entries were kernel threads and reads nothing
// of them again for as long as their entry stays, so each walk reads one
// small file per user process and one per process that is new since the
// walk before. The name of every user process is read anew on every walk: a
// process may become the browser at any time by exec (a wrapper script that
// execs the browser keeps its process ID) or by renaming itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform::browser {

class ProcessWalk {
  public:
    // root: the /proc tree to walk (another one only in tests).
    explicit ProcessWalk(std::string root = "/proc");

    // The processes named `wanted` that have not ended (a zombie, ended but
    // not yet reaped, is not counted); "chrome" counts Chromium's processes
    // (named chromium) too. Safe from any thread.
    int32_t count(const char* wanted);

  private:
    // An entry of the walk before: the process ID and the entry's inode,
    // which a process ID taken again by a new process does not keep.
    struct Known {
        long pid;
        ino_t inode;
        bool kernelThread;
    };

    std::string root_;
    std::mutex mutex_;
    std::vector<Known> known_;  // by process ID, as the last walk listed them
    std::vector<Known> next_;   // the walk under way
};

}  // namespace platform::browser
