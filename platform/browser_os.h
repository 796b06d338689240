// What the portable browser layer (platform/browser.cpp) asks of each
// system. Each platform's browser_os.cpp gives these, beside the calls of
// browser.h that are the system's alone (counting processes and the two
// starts). Private to the platform layer.
#pragma once

#include "platform/browser.h"

namespace platform::browser {

// Whether address starts with a URL scheme and "://", as every address the
// default browser may be given does.
bool isWebAddress(const char* address);

namespace os {

// The system's error number for an argument that is not acceptable.
extern const int kInvalidArgument;
// Where the system says Chrome is (browser.h says how).
ChromeLocation findInstalledChrome();
// Hands a web address (checked already) to the default browser.
int openWebAddress(const char* address);
// Hands a folder (checked already) to the file manager.
int openFolderPath(const char* path);

}  // namespace os

}  // namespace platform::browser
