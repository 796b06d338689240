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

// Starts Chrome by its name as the system finds it, with address as its
// one argument: on Windows the shell's start of "chrome.exe" (resolved
// through App Paths), on Linux the Chrome findChrome() finds. 0 once it
// runs, otherwise the system's error number (on Linux ENOENT when there is
// no Chrome).
int startChrome(const char* address);

// Starts the program at path, detached, with argument as its one argument.
// 0 once the program runs, otherwise the system's error number.
int startDetached(const char* path, const char* argument);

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
