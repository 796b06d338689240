// The log file on Windows: CreateFileW with FILE_APPEND_DATA, MoveFileExW.
// Names are UTF-8 in the program and wide here.
#include "platform/log_file_os.h"

#include <windows.h>

#include <string>

namespace platform::log_file::os {

using file_kind::Kind;

namespace {

// Measures first, then converts into a buffer of exactly that length. Empty text and a failed
// measurement both give an empty name.
std::wstring wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    // The length passed in excludes a terminator, so n does too; the wstring keeps its own after
    // the n units, which c_str() relies on.
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

}  // namespace

Kind kindOf(const std::string& path) {
    const std::wstring name = wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A device name (NUL, CON, COM1) has no attributes of a file.
        HANDLE h = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        // Neither attributes nor an open: every failure to open counts as missing, not just a name
        // that does not exist.
        if (h == INVALID_HANDLE_VALUE) return Kind::missing;
        const DWORD type = ::GetFileType(h);
        ::CloseHandle(h);
        return type == FILE_TYPE_PIPE   ? Kind::fifo
               : type == FILE_TYPE_DISK ? Kind::other
                                        : Kind::device;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::device;
    return Kind::regularFile;
}

// On success the caller owns the handle and ends it with close(). On failure handle and size are
// untouched; error is set only when the open itself failed, and notRegular is true only when
// something opened that is no disk file or whose size could not be read.
bool openForAppend(const std::string& path, output::Handle& handle, std::uint64_t& size, int& error,
                   bool& notRegular) {
    notRegular = false;
    // Others may read it, and rename or delete it (an archiver), while it
    // is written.
    HANDLE h = ::CreateFileW(wide(path).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    LARGE_INTEGER length{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &length)) {
        notRegular = true;
        ::CloseHandle(h);
        return false;
    }
    handle = h;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

void close(output::Handle handle) {
    ::CloseHandle(static_cast<HANDLE>(handle));
}

// Each turn goes on from where the last WriteFile ended. After a failure, written still tells how
// many bytes went out before it.
bool writeAll(output::Handle handle, const char* data, std::size_t size, std::size_t& written,
              int& error) {
    written = 0;
    while (written < size) {
        const std::size_t left = size - written;
        // WriteFile's count is a 32-bit DWORD, so larger sizes go in pieces: 0x18000000 bytes are
        // written as 0x10000000, then 0x08000000.
        const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!::WriteFile(static_cast<HANDLE>(handle), data + written, chunk, &n, nullptr)) {
            error = static_cast<int>(::GetLastError());
            return false;
        }
        written += n;
    }
    return true;
}

bool diskFull(int error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// Replaces an existing `to`. Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead
// of copying.
void renameOver(const std::string& from, const std::string& to) {
    ::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

void remove(const std::string& path) {
    ::DeleteFileW(wide(path).c_str());
}

}  // namespace platform::log_file::os
