/*
 * Finds the folder by reading the /proc/self/exe link and cutting its target at the last slash.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string file(path, static_cast<std::size_t>(n));
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    // For a program at /app the slash is at 0, so the root itself is returned.
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

}  // namespace platform
