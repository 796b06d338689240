// The browser facilities on Windows: the registry's App Paths entry, the
// Toolhelp process list, the shell's start and CreateProcessW.
//
// Texts cross this layer as UTF-8: the path read from the registry is
// given back in it, and the arguments are widened before the system sees
// them. The value is read into a buffer of 4096 bytes (2048 UTF-16 units)
// and no further: a longer value cannot be read.

#include <windows.h>
// After windows.h, whose types they use.
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "platform/browser.h"
#include "platform/browser_os.h"
#include "platform/windows/app_paths.h"

namespace platform::browser {

namespace {

// The registry's own read size for the default value, in bytes.
constexpr DWORD kValueBytes = 4096;

std::wstring widen(const char* text) {
    if (text == nullptr || text[0] == '\0') return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

std::string narrow(const wchar_t* text, std::size_t len) {
    if (len == 0) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), &out[0], n, nullptr, nullptr);
    return out;
}

// One argument as the C runtime and CommandLineToArgvW read it back: in
// quotes, a run of backslashes doubled where a quote or the closing quote
// follows it, and each quote escaped.
void appendQuotedArgument(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The process name as Process.GetProcessesByName takes it: without ".exe".
bool processNameMatches(const wchar_t* exeFile, const std::wstring& wanted) {
    std::wstring name = exeFile;
    if (name.size() > 4 && ::lstrcmpiW(name.c_str() + name.size() - 4, L".exe") == 0) {
        name.resize(name.size() - 4);
    }
    return ::lstrcmpiW(name.c_str(), wanted.c_str()) == 0;
}

// The shell's "open" of file, with parameters when there are any, without
// its own error boxes. Returns 0 or the system's error (otherwise when the
// shell gives none).
int shellOpen(const std::wstring& file, const wchar_t* parameters, int otherwise) {
    SHELLEXECUTEINFOW info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return 0;
    const DWORD error = ::GetLastError();
    return error != 0 ? static_cast<int>(error) : otherwise;
}

}  // namespace

namespace windows {

const wchar_t* const kChromeAppPathsKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";

// HKEY_LOCAL_MACHINE first, where a machine-wide Chrome registers itself;
// then HKEY_CURRENT_USER, where a per-user install does (the shell looks in
// both).
ChromeLocation readProgramPath(const std::wstring& subKey) {
    ChromeLocation location;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS &&
        ::RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        location.outcome = ChromeLocation::notInstalled;
        return location;
    }
    // One unit more than the read size, zero, so a value that fills the
    // buffer without a NUL of its own still ends in one.
    wchar_t buffer[kValueBytes / sizeof(wchar_t) + 1] = {};
    DWORD type = 0;
    DWORD bytes = kValueBytes;
    const LONG read =
        ::RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS) {
        location.outcome = ChromeLocation::unreadable;
    } else if (type != REG_SZ) {
        location.outcome = ChromeLocation::notAPlainPath;
    } else {
        location.outcome = ChromeLocation::found;
        location.path = narrow(buffer, ::wcsnlen(buffer, bytes / sizeof(wchar_t)));
    }
    return location;
}

// No error dialog: a failed start is the launcher's to report, and it goes
// on with the stored location.
int shellStartByName(const std::wstring& program, const char* argument) {
    if (argument == nullptr) return ERROR_INVALID_PARAMETER;
    std::wstring parameters;
    appendQuotedArgument(parameters, widen(argument));
    return shellOpen(program, parameters.c_str(), ERROR_FILE_NOT_FOUND);
}

}  // namespace windows

namespace os {

const int kInvalidArgument = ERROR_INVALID_PARAMETER;

ChromeLocation findInstalledChrome() {
    return windows::readProgramPath(windows::kChromeAppPathsKey);
}

// The shell's "open" of the address itself: the system's handler for its
// scheme, the default browser for https. The address is the file the shell
// opens, never part of a command line of ours.
int openWebAddress(const char* address) {
    return shellOpen(widen(address), nullptr, ERROR_NO_ASSOCIATION);
}

int openFolderPath(const char* path) {
    return shellOpen(widen(path), nullptr, ERROR_PATH_NOT_FOUND);
}

}  // namespace os

int32_t countProcessesNamed(const char* name) {
    if (name == nullptr) return 0;
    const std::wstring wanted = widen(name);
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    int32_t count = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (processNameMatches(entry.szExeFile, wanted)) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

// The shell resolves the bare name through App Paths. Windows' Chrome runs
// for an administrator too, and a shell start need not give a process to
// watch: nothing is watched here.
int startChrome(const char* address, StartWatch*) {
    return windows::shellStartByName(L"chrome.exe", address);
}

bool runsAsRoot() {
    return false;
}

StartWatch::~StartWatch() = default;
StartWatch::StartWatch(StartWatch&&) noexcept {}
StartWatch& StartWatch::operator=(StartWatch&&) noexcept {
    return *this;
}
void StartWatch::release() {}

EarlyEnd StartWatch::check() {
    EarlyEnd end;
    end.outcome = EarlyEnd::stillRunning;
    return end;
}

// The program is named twice: as the file to run, so nothing is searched
// for, and quoted as the first word of its command line; the address
// follows as one quoted argument. A path with blanks (as under "Program
// Files") cannot turn into another program and its arguments.
int startDetached(const char* path, const char* argument, StartWatch*) {
    if (path == nullptr || argument == nullptr) return ERROR_INVALID_PARAMETER;
    const std::wstring program = widen(path);
    if (program.empty()) return ERROR_FILE_NOT_FOUND;
    // A quote cannot be part of a Windows path, and would end the first word.
    if (program.find(L'"') != std::wstring::npos) return ERROR_INVALID_NAME;
    std::wstring line = L"\"" + program + L"\" ";
    appendQuotedArgument(line, widen(argument));

    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    // No handles inherited: the browser must not hold the program's sockets.
    if (!::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return static_cast<int>(::GetLastError());
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
}

}  // namespace platform::browser
