// The browser facilities the launcher relies on: where Chrome is installed,
// how many processes of a name run, and three ways to put a page on screen
// (Chrome as the system finds it by name, a program started by its path,
// the default browser).
//
// Each system gives them its own way (platform/windows/browser_os.cpp,
// platform/posix/browser_os.cpp):
//
// - Windows reads Chrome's App Paths entry in the registry, counts processes
//   in a Toolhelp snapshot, and starts through the shell and CreateProcessW.
// - Linux takes the first of google-chrome, google-chrome-stable, chromium
//   and chromium-browser found on PATH, counts processes by their name in
//   /proc, and starts programs with fork and exec.
//
// Starts never go through a command interpreter: a program is started as a
// path and one argument, so blanks or shell characters in either cannot
// turn into another command. A started program is detached (never left as
// a zombie of this process) and inherits no descriptor or handle beyond
// stdin, stdout and stderr, so a browser never holds the program's sockets.
//
// Text is 8-bit: UTF-8 on Windows, bytes as they are on Linux.
#pragma once

#include <cstdint>
#include <string>

namespace platform::browser {

// What looking for Chrome came to. The launcher logs each differently.
struct ChromeLocation {
    enum Outcome {
        found,          // `path` holds the full path of the executable
        notInstalled,   // the system knows of no Chrome
        unreadable,     // the system has an entry for Chrome that cannot be read
        notAPlainPath,  // the entry holds something other than a plain path
    };
    Outcome outcome = notInstalled;
    std::string path;  // only when found
};

// Where Chrome is installed. On Windows: the default value of
// "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\chrome.exe" under
// HKEY_LOCAL_MACHINE, else under HKEY_CURRENT_USER (a per-user install),
// read into 4096 bytes (a longer value is unreadable) and taken up to its
// first NUL; a value of another type than REG_SZ (REG_EXPAND_SZ included)
// is not a plain path. On Linux: found on PATH (above), or not installed.
ChromeLocation findChrome();

// For tests: findChrome() gives this, whatever is installed, until
// cleared. This is how a test reaches the outcomes a system here does not
// give (an unreadable entry on Linux).
void setChromeLocationForTesting(const ChromeLocation& location);
void clearChromeLocationForTesting();

// The number of running processes with this name (on Windows without
// ".exe", in any case). "chrome" counts the processes of the Chrome
// browser, which on Linux are named chrome for Google Chrome and chromium
// for Chromium. Processes that have ended (zombies) are not counted.
int32_t countProcessesNamed(const char* name);

#ifndef _WIN32
// For tests on Linux: countProcessesNamed() reads the processes of this
// folder, laid out as /proc is (a folder per process number, with its comm
// and stat), in place of /proc, until an empty folder name gives /proc
// back. A test that links its own processes there counts those alone,
// whatever else the machine runs.
void setProcessFolderForTesting(const std::string& folder);
#endif

// What became of a started program in its first seconds.
struct EarlyEnd {
    enum Outcome {
        undecided,     // still being watched
        stillRunning,  // it ran on (or handed its work to another copy and ended well)
        exited,        // it ended at once with a failing exit code
        signalled,     // it was ended at once by a signal
    };
    Outcome outcome = undecided;
    int code = 0;  // the exit code, or the signal's number
};

// A started program watched for its first kSeconds, so a browser that
// refuses to run (Chrome as root, without its sandbox) does not pass for
// one that runs. On Linux the process that starts it waits for it that
// long and then leaves it; nothing waits here: check() only looks. On
// Windows nothing is watched (check() says stillRunning at once).
class StartWatch {
  public:
    static constexpr int kSeconds = 3;
    StartWatch() = default;
    // Stops watching; the program runs on.
    ~StartWatch();
    StartWatch(StartWatch&& other) noexcept;
    StartWatch& operator=(StartWatch&& other) noexcept;
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;

    // Never waits: undecided while the watch goes on, then the outcome,
    // once (the watch is over after that).
    EarlyEnd check();
    bool watching() const { return watcher_ > 0; }

  private:
    friend int startDetached(const char*, const char*, StartWatch*);
    void release();
    long watcher_ = 0;  // the watching process
    int report_ = -1;   // what it reports, when the program ended
};

// Whether this program runs as the system's superuser (root), as which
// Chrome refuses to start. Never so on Windows.
bool runsAsRoot();

// Starts Chrome by its name as the system finds it, with address as its
// one argument: on Windows the shell's start of "chrome.exe" (resolved
// through App Paths), on Linux the Chrome findChrome() finds. 0 once it
// runs, otherwise the system's error number (on Linux ENOENT when there is
// no Chrome). With watch, the browser is watched for its first seconds.
int startChrome(const char* address, StartWatch* watch = nullptr);

// Starts the program at path, detached, with argument as its one argument.
// 0 once the program runs, otherwise the system's error number.
int startDetached(const char* path, const char* argument, StartWatch* watch = nullptr);

// Opens a web address in the desktop's default browser: on Windows the
// handler the system has for its scheme (the shell's "open" of the
// address), on Linux the desktop's opener (xdg-open, found on PATH), which
// gets the address as its one argument. Only an address with a scheme
// ("https://...") is opened, never a file or a program. 0 once handed
// over, otherwise the system's error number (ENOENT on Linux when there is
// no opener).
int openUrl(const char* address);

// Opens a folder in the desktop's file manager: on Windows the shell's
// "open" of the folder (Explorer), on Linux the desktop's opener (xdg-open)
// with the folder as its one argument. Only a folder that exists is opened.
// 0 once handed over, otherwise the system's error number.
int openFolder(const char* path);

}  // namespace platform::browser
