// The browser layer's registry, the same on every platform: the key of
// Chrome's App Paths entry, the value a test may put in its place, and the
// reads the launcher relies on (sizes, the too-small buffer, bad handles),
// written once on each system's own keys (platform/browser_os.h).

#include "platform/browser.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "platform/browser_os.h"

namespace platform::browser {

const char* const kChromeAppPathsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";

namespace {

struct StoredValue {
    uint32_t type;
    std::string data;
};

std::optional<StoredValue>& chromeValueOverride() {
    static std::optional<StoredValue> value;
    return value;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool isChromeAppPathsKey(const char* subKey) {
    if (subKey == nullptr) return false;
    const char* wanted = kChromeAppPathsKey;
    for (; *subKey != '\0' && *wanted != '\0'; ++subKey, ++wanted) {
        if (lowerAscii(*subKey) != lowerAscii(*wanted)) return false;
    }
    return *subKey == *wanted;
}

int32_t regOpenKey(const char* subKey, RegKey* key) {
    if (key == nullptr) return kErrorInvalidParameter;
    *key = nullptr;
    if (isChromeAppPathsKey(subKey)) {
        if (const auto& stored = chromeValueOverride()) {
            *key = new RegKeyRecord{nullptr, stored->type, stored->data};
            return kErrorSuccess;
        }
    }
    RegKeyRecord opened;
    const int32_t result = os::openKey(subKey, opened);
    if (result != kErrorSuccess) return result;
    *key = new RegKeyRecord(std::move(opened));
    return kErrorSuccess;
}

int32_t regQueryDefaultValue(RegKey key, uint32_t* type, unsigned char* data, uint32_t* size) {
    if (key == nullptr) return kErrorInvalidHandle;
    if (size == nullptr || (data == nullptr && *size != 0)) return kErrorInvalidParameter;

    uint32_t valueType = key->type;
    std::string value = key->data;
    if (key->system != nullptr) {
        const int32_t result = os::readDefaultValue(key->system, &valueType, &value);
        if (result != kErrorSuccess) return result;
    }
    if (type != nullptr) *type = valueType;
    if (value.size() > *size) {
        *size = static_cast<uint32_t>(value.size());
        return kErrorMoreData;
    }
    if (!value.empty()) std::memcpy(data, value.data(), value.size());
    *size = static_cast<uint32_t>(value.size());
    return kErrorSuccess;
}

void regCloseKey(RegKey key) {
    if (key == nullptr) return;
    if (key->system != nullptr) os::closeKey(key->system);
    delete key;
}

bool isWebAddress(const char* address) {
    // A scheme as RFC 3986 has it (a letter, then letters, digits, '+', '-'
    // or '.'), then "://".
    if (address == nullptr || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
    const char* p = address + 1;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') ++p;
    return std::strncmp(p, "://", 3) == 0;
}

void setChromeAppPathsValueForTesting(uint32_t type, const std::string& data) {
    chromeValueOverride() = StoredValue{type, data};
}

void clearChromeAppPathsValueForTesting() {
    chromeValueOverride().reset();
}

}  // namespace platform::browser
