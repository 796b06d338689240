/*
 * Gives the folder of the running executable as UTF-8, without the trailing separator, or an empty
 * string when the path cannot be had.
 */
#include "platform/program_folder.h"

#include <windows.h>

#include <vector>

namespace platform {

std::string programFolder() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means a cut path; only a smaller one is complete.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    std::size_t slash = path.size();
    while (slash > 0 && path[slash - 1] != L'\\' && path[slash - 1] != L'/') --slash;
    if (slash == 0) return {};
    // Drops the separator: for C:\app\x.exe slash is 7, and the 6 units kept are C:\app.
    const int wide = static_cast<int>(slash - 1);
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, path.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string folder(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, path.data(), wide, folder.data(), bytes, nullptr, nullptr);
    return folder;
}

}  // namespace platform
