// The start at login on Linux: the user's XDG autostart entry, named as the
// package's, so that it overrides that one (which is off as installed) for
// this user. Off writes the entry hidden, so a system-wide entry that an
// administrator switched on does not start it either.
#include "window/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace autostart {

namespace {

constexpr const char* kEntryName = "quorvel.desktop";

std::string programFile() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? path.substr(0, std::size_t(n)) : std::string();
}

// One argument of an Exec line, quoted as the desktop entry rules ask.
std::string execArgument(const std::string& a) {
    bool plain = !a.empty();
    for (char c : a)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/-_.+,=:", c) != nullptr))
            plain = false;
    std::string out;
    for (char c : a) {
        if (c == '%') out += '%';  // a field code otherwise
        if (!plain && std::strchr("\"`$\\", c) != nullptr) out += '\\';
        out += c;
    }
    if (plain) return out;
    // Written into a string value, a backslash is itself escaped once more.
    std::string value;
    for (char c : "\"" + out + "\"") {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

bool makeDirectory(const std::string& dir) {
    for (std::size_t at = 1; at != std::string::npos; at = dir.find('/', at + 1)) {
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

bool set(bool on, const std::vector<std::string>& arguments, std::string& why) {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        config = std::string(home) + "/.config";
    else {
        why = "neither XDG_CONFIG_HOME nor HOME names a folder";
        return false;
    }
    const std::string dir = config + "/autostart";
    if (!makeDirectory(dir)) {
        why = dir + " cannot be made (" + std::strerror(errno) + ")";
        return false;
    }
    const std::string program = programFile();
    if (program.empty() || program.find_first_of("\r\n") != std::string::npos) {
        why = "the program's own path is unknown or holds a line break";
        return false;
    }
    std::string exec = execArgument(program);
    for (const std::string& a : arguments) exec += ' ' + execArgument(a);
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Quorvel\n"
        "Comment=Send touch events from a TUIO tracker to a web page\n"
        "Exec=" +
        exec +
        "\n"
        "Icon=quorvel\n"
        "Terminal=false\n" +
        std::string(on ? "" : "Hidden=true\n");
    // Written whole, then put in place: a login never reads half an entry.
    const std::string path = dir + '/' + kEntryName;
    const std::string temporary = path + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "we");
    if (out == nullptr) {
        why = temporary + " cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    const bool written = std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = path + " cannot be written (" + std::strerror(errno) + ")";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace autostart
