// A stand-in for the browser in the browser layer's tests, built as
// "chrome.exe": it writes the arguments it was given, as the C runtime
// reads them, one per line in UTF-8, to the file named by QUORVEL_PROBE_OUT,
// then stays running until the event named by QUORVEL_PROBE_EXIT is set
// (at most 60 s), so that its process can be counted.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring out = variable(L"QUORVEL_PROBE_OUT");
    if (!out.empty()) {
        // Written whole under another name, then renamed: a reader never
        // sees half of it.
        const std::wstring part = out + L".part";
        if (FILE* f = ::_wfopen(part.c_str(), L"wb")) {
            for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", utf8(argv[i]).c_str());
            std::fclose(f);
            ::MoveFileExW(part.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }
    const std::wstring exitName = variable(L"QUORVEL_PROBE_EXIT");
    if (!exitName.empty()) {
        HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, exitName.c_str());
        if (done != nullptr) {
            ::WaitForSingleObject(done, 60000);
            ::CloseHandle(done);
        }
    }
    return 0;
}
