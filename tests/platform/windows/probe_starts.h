// What the Windows tests of the browser's starts share: registry keys of a
// test's own, and the stand-in browser (chrome_probe.cpp) started with a
// file to write its arguments to.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace probe_starts {

inline std::string narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// A key of this test's own under a root, removed again at the end.
class TestKey {
  public:
    TestKey(HKEY root, const std::wstring& subKey) : root_(root), subKey_(subKey) {}
    ~TestKey() { ::RegDeleteTreeW(root_, subKey_.c_str()); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // Sets the default value: type and bytes exactly as given.
    bool set(DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(root_, subKey_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr) != ERROR_SUCCESS)
            return false;
        const LONG r =
            ::RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), size);
        ::RegCloseKey(key);
        return r == ERROR_SUCCESS;
    }
    bool setText(DWORD type, const std::wstring& text) {
        return set(type, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    void remove() { ::RegDeleteTreeW(root_, subKey_.c_str()); }

  private:
    HKEY root_;
    std::wstring subKey_;
};

// The folder of the running test program.
inline std::wstring testFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir = path;
    return dir.substr(0, dir.find_last_of(L"\\/"));
}

// Polls until the condition holds, for at most 20 s.
template <class Condition>
inline bool waitFor(Condition done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        ::Sleep(50);
    }
    return done();
}

inline std::string readFile(const std::wstring& path) {
    std::ifstream in(narrow(path), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Started stand-ins for the browser (tests/platform/windows/chrome_probe.cpp),
// each told where to write its arguments; all end with the fixture.
class ProbeStarts : public ::testing::Test {
  protected:
    void SetUp() override {
        probe_ = testFolder() + L"\\probe dir\\chrome.exe";
        ASSERT_NE(::GetFileAttributesW(probe_.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the stand-in browser is missing";
        const std::wstring name = L"QuorvelProbeExit-" + std::to_wstring(::GetCurrentProcessId());
        exit_ = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        ASSERT_NE(exit_, nullptr);
        ::SetEnvironmentVariableW(L"QUORVEL_PROBE_EXIT", name.c_str());
    }
    void TearDown() override {
        if (exit_ != nullptr) {
            ::SetEvent(exit_);
            ::CloseHandle(exit_);
        }
        for (const std::wstring& f : files_) ::DeleteFileW(f.c_str());
        ::SetEnvironmentVariableW(L"QUORVEL_PROBE_OUT", nullptr);
        ::SetEnvironmentVariableW(L"QUORVEL_PROBE_EXIT", nullptr);
    }

    // A fresh file for the next start's arguments.
    std::wstring nextOutput() {
        wchar_t dir[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, dir);
        const std::wstring file = std::wstring(dir) + L"quorvel-probe-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(files_.size()) + L".txt";
        ::DeleteFileW(file.c_str());
        files_.push_back(file);
        ::SetEnvironmentVariableW(L"QUORVEL_PROBE_OUT", file.c_str());
        return file;
    }

    // What the started program was given, one line per argument (every start
    // here gives it one at least). Read until the lines are there: on a
    // loaded machine Wine was once seen to show the renamed file before a
    // read of it gave anything.
    std::string argumentsWritten(const std::wstring& file) {
        std::string text;
        waitFor([&] { return !(text = readFile(file)).empty(); });
        return text;
    }

    std::wstring probe_;
    HANDLE exit_ = nullptr;
    std::vector<std::wstring> files_;
};

}  // namespace probe_starts
