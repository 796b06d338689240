// The start at login on Windows: the value "Quorvel" of the user's Run key.
#include "window/autostart.h"

#include <windows.h>

#include <string>
#include <vector>

#include "window/win32/wide_text.h"

namespace autostart {

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kValue[] = L"Quorvel";

std::wstring programFile() {
    // GetModuleFileNameW returns the full buffer size when it had to cut the path, so only a
    // result below the size is complete. The buffer doubles from 260 (520, 1040 and so on) until
    // the path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) return path.substr(0, n);
        // The last try is at 33280, the first doubled size past 32768; a path that still does not
        // fit gives the empty string, as a failed call does.
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::string errorText(LONG error) {
    return "Windows error " + std::to_string(error);
}

}  // namespace

// Writes why only when it returns false. The key is created if missing, for switching off too.
bool set(bool on, const std::vector<std::string>& arguments, std::string& why) {
    HKEY key = nullptr;
    const LONG opened = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                          nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) {
        why = "the Run key cannot be opened (" + errorText(opened) + ")";
        return false;
    }
    LONG done = ERROR_SUCCESS;
    if (on) {
        const std::wstring program = programFile();
        if (program.empty()) {
            ::RegCloseKey(key);
            why = "the program's own path is unknown";
            return false;
        }
        // The path quoted, as it may hold spaces; the arguments are options
        // and numbers.
        std::wstring command = L"\"" + program + L"\"";
        // Arguments are joined by single spaces without quotes, so each must be free of spaces to
        // arrive as one.
        for (const std::string& a : arguments) command += L" " + win32_text::fromBytes(a);
        // The size is in bytes and includes the closing null: 10 characters give 22.
        done =
            ::RegSetValueExW(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                             DWORD((command.size() + 1) * sizeof(wchar_t)));
    } else {
        done = ::RegDeleteValueW(key, kValue);
        // A value that is not there is already off, so switching off twice succeeds.
        if (done == ERROR_FILE_NOT_FOUND) done = ERROR_SUCCESS;
    }
    ::RegCloseKey(key);
    if (done != ERROR_SUCCESS) {
        why = "the Run key cannot be written (" + errorText(done) + ")";
        return false;
    }
    return true;
}

}  // namespace autostart
