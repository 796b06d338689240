// What the portable browser layer (platform/browser.cpp) asks of each
// system: opening a key, reading its default value and closing it. Each
// platform's browser_os.cpp gives them, beside the calls of browser.h that
// are the system's alone (the process list and the two starts). Private to
// the platform layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/browser.h"

namespace platform::browser {

// An open key. Its value is either read when the key is opened (a test's
// stored value, or one the system makes up as it opens the key) or read from
// the system's own key when asked for.
struct RegKeyRecord {
    void* system = nullptr;  // the system's open key, or none: `type` and `data` hold the value
    uint32_t type = 0;
    std::string data;  // the value's bytes as stored
};

// Whether subKey names Chrome's App Paths key (as the registry compares
// names: without regard to case).
bool isChromeAppPathsKey(const char* subKey);

// Whether address starts with a URL scheme and "://", as every address the
// default browser may be given does.
bool isWebAddress(const char* address);

namespace os {

// Opens subKey under HKEY_LOCAL_MACHINE (or its stand-in) into record:
// kErrorSuccess, or the system's error. Not called for a value a test stored.
int32_t openKey(const char* subKey, RegKeyRecord& record);
// Reads the default value of record.system: its type, and its bytes as the
// launcher reads them on every platform (text as UTF-8 with its terminating
// NUL). kErrorSuccess, or the system's error.
int32_t readDefaultValue(void* system, uint32_t* type, std::string* data);
void closeKey(void* system);

}  // namespace os

}  // namespace platform::browser
