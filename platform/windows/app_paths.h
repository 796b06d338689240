// The Windows browser layer's registry and shell steps, named so that its
// own tests can run them on keys and programs of their own; the launcher
// reaches them through platform/browser.h (findChrome, startChrome).
#pragma once

#include <string>

#include "platform/browser.h"

namespace platform::browser::windows {

// Chrome's App Paths key under HKEY_LOCAL_MACHINE (and HKEY_CURRENT_USER).
extern const wchar_t* const kChromeAppPathsKey;

// Reads the default value of subKey as findChrome reads Chrome's: opened
// under HKEY_LOCAL_MACHINE, else under HKEY_CURRENT_USER (not there:
// notInstalled); read into a zero-filled buffer of 4096 bytes (a failed read,
// also of a longer value: unreadable); a REG_SZ value is the path up to its
// first NUL, given as UTF-8; any other type is notAPlainPath.
ChromeLocation readProgramPath(const std::wstring& subKey);

// The shell's start of a program by its bare name ("chrome.exe"), which the
// shell resolves through App Paths, with argument as its one argument and
// without error boxes of its own. 0, or the system's error.
int shellStartByName(const std::wstring& program, const char* argument);

}  // namespace platform::browser::windows
