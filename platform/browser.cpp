// The browser layer's part that is the same on every system: the location
// a test puts in Chrome's place, and the check that only a web address goes
// to the default browser.

#include "platform/browser.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "platform/browser_os.h"
#include "platform/file_kind.h"

namespace platform::browser {

namespace {

std::optional<ChromeLocation>& locationOverride() {
    static std::optional<ChromeLocation> location;
    return location;
}

}  // namespace

ChromeLocation findChrome() {
    if (const auto& stored = locationOverride()) return *stored;
    return os::findInstalledChrome();
}

void setChromeLocationForTesting(const ChromeLocation& location) {
    locationOverride() = location;
}

void clearChromeLocationForTesting() {
    locationOverride().reset();
}

bool isWebAddress(const char* address) {
    // A scheme as RFC 3986 has it (a letter, then letters, digits, '+', '-'
    // or '.'), then "://".
    if (address == nullptr || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
    const char* p = address + 1;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') ++p;
    return std::strncmp(p, "://", 3) == 0;
}

int openUrl(const char* address) {
    if (!isWebAddress(address)) return os::kInvalidArgument;
    return os::openWebAddress(address);
}

int openFolder(const char* path) {
    if (path == nullptr || file_kind::kindOf(path) != file_kind::Kind::folder)
        return os::kInvalidArgument;
    return os::openFolderPath(path);
}

}  // namespace platform::browser
