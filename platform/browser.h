// The browser facilities the launcher relies on, on Linux.
//
// The launcher is written against four desktop facilities: the App Paths
// entry of the system registry that tells where "chrome.exe" lives, the
// process list, starting a registered program through the shell, and
// starting a program from a command line. This layer gives each of them on
// this platform's own facilities:
//
// - Registry: the App Paths key of "chrome.exe" opens when a Chrome or
//   Chromium executable is found on PATH (google-chrome, google-chrome-stable,
//   chromium, chromium-browser, in that order of preference); its default value
//   is then a REG_SZ holding the executable's full path. Nothing found: the key
//   does not open.
// - Process list: running processes are counted by their name in /proc.
// - Starts: a program is started as a path and one argument, never through a
//   command interpreter, so blanks or shell characters in the path cannot turn
//   into another command. The default browser is the desktop's opener
//   (xdg-open), started the same way. Started programs are detached (never left as zombies
//   of this process) and inherit no descriptor beyond stdin, stdout and stderr,
//   so a browser never holds the program's sockets.
//
// Text is 8-bit: file paths on Linux are bytes, stored in the value as they are.
#pragma once

#include <cstdint>
#include <string>

namespace platform::browser {

// --- registry ----------------------------------------------------------------
struct RegKeyRecord;
using RegKey = RegKeyRecord*;

constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;   // the key does not exist
constexpr int32_t kErrorInvalidHandle = 6;  // no open key was passed
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorMoreData = 234;  // the value does not fit the buffer

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;

// The App Paths key of Chrome under HKEY_LOCAL_MACHINE.
extern const char* const kChromeAppPathsKey;

// Opens a key under HKEY_LOCAL_MACHINE for reading. Only App Paths keys of
// registered programs exist here. kErrorSuccess and an open key, or an error.
int32_t regOpenKey(const char* subKey, RegKey* key);

// Reads the key's default value into data (*size bytes available). On success
// *type is the value's type and *size the number of bytes stored; a REG_SZ
// value carries its terminating NUL. When the value does not fit, returns
// kErrorMoreData with *size set to the bytes needed and leaves data as it was.
int32_t regQueryDefaultValue(RegKey key, uint32_t* type, unsigned char* data, uint32_t* size);

// Closes a key that regOpenKey opened.
void regCloseKey(RegKey key);

// For tests: makes the App Paths key of "chrome.exe" exist with this raw value
// (type and bytes as stored), whatever is on PATH, until cleared. This is how
// a test reaches the values that a PATH search never yields on this platform
// (a REG_EXPAND_SZ value, a value longer than a read buffer).
void setChromeAppPathsValueForTesting(uint32_t type, const std::string& data);
void clearChromeAppPathsValueForTesting();

// --- processes -----------------------------------------------------------------
// The number of running processes with this name. "chrome" counts the
// processes of the Chrome browser, which are named chrome for Google Chrome and
// chromium for Chromium. Processes that have ended (zombies) are not counted.
int32_t countProcessesByName(const char* name);

// --- starts --------------------------------------------------------------------
// Starts a registered program by its bare name ("chrome.exe"), as the shell
// does: the program found through its App Paths key, with argument as its one
// argument. 0 once the program runs, otherwise an error number (ENOENT when no
// such program is registered, or the reason it could not be started).
int shellStart(const char* program, const char* argument);

// Starts the program at path with argument as its one argument. 0 once the
// program runs, otherwise an error number (the reason it could not be started).
int startProgram(const char* path, const char* argument);

// Opens a web address in the desktop's default browser: on Windows the
// handler the system has for its scheme (the shell's "open" of the address),
// on Linux the desktop's opener (xdg-open, found on PATH), which gets the
// address as its one argument. Only an address with a scheme ("https://...")
// is opened, never a file or a program. 0 once handed over, otherwise an
// error number (ENOENT on Linux when there is no opener).
int openInDefaultBrowser(const char* address);

}  // namespace platform::browser
