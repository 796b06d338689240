// The browser layer on Windows: the App Paths value read from the real
// registry, processes counted by the Toolhelp snapshot, and programs started
// with their argument intact, by path and through the shell.
#include "platform/browser.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace browser = platform::browser;

namespace {

std::string narrow(const std::wstring& text) {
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

std::wstring uniqueKey(const wchar_t* what) {
    return L"SOFTWARE\\Quorvel\\Tests\\" + std::wstring(what) + L"-" +
           std::to_wstring(::GetCurrentProcessId());
}

struct ReadValue {
    int32_t result;
    uint32_t type;
    std::string bytes;  // as given back, its NUL included
};

ReadValue readDefaultValue(const std::wstring& subKey, uint32_t bufferSize = 4096) {
    ReadValue v{-1, 0, {}};
    browser::RegKey key = nullptr;
    v.result = browser::regOpenKey(narrow(subKey).c_str(), &key);
    if (v.result != browser::kErrorSuccess) return v;
    std::vector<unsigned char> data(bufferSize);
    uint32_t size = bufferSize;
    v.result = browser::regQueryDefaultValue(key, &v.type, data.data(), &size);
    if (v.result == browser::kErrorSuccess)
        v.bytes.assign(reinterpret_cast<const char*>(data.data()), size);
    browser::regCloseKey(key);
    return v;
}

TEST(WindowsRegistry, DefaultValuesComeBackAsUtf8Text) {
    const std::wstring subKey = uniqueKey(L"values");
    TestKey key(HKEY_CURRENT_USER, subKey);
    const std::wstring program = L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
    const std::wstring noNul = L"C:\\Chrome\\chrome.exe";
    const struct {
        const char* title;
        DWORD type;
        std::wstring stored;
        DWORD storedBytes;  // 0: the text and its NUL
        std::string expected;
    } cases[] = {
        {"a path with blanks", REG_SZ, program, 0,
         "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe" + std::string(1, '\0')},
        {"a path beyond ASCII", REG_SZ, L"C:\\Users\\Zo\u00eb\\chrome.exe", 0,
         "C:\\Users\\Zo\xc3\xab\\chrome.exe" + std::string(1, '\0')},
        {"an expandable text, unexpanded and typed as such", REG_EXPAND_SZ,
         L"%ProgramFiles%\\chrome.exe", 0, "%ProgramFiles%\\chrome.exe" + std::string(1, '\0')},
        {"a text stored without its NUL still ends in one", REG_SZ, noNul,
         DWORD(noNul.size() * sizeof(wchar_t)), "C:\\Chrome\\chrome.exe" + std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(key.set(
            c.type, c.stored.c_str(),
            c.storedBytes != 0 ? c.storedBytes : DWORD((c.stored.size() + 1) * sizeof(wchar_t))));
        const ReadValue v = readDefaultValue(subKey);
        ASSERT_EQ(v.result, browser::kErrorSuccess);
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.bytes, c.expected);
    }
}

TEST(WindowsRegistry, ReadsFailAsTheLauncherExpects) {
    const std::wstring subKey = uniqueKey(L"failures");
    EXPECT_EQ(readDefaultValue(subKey).result, browser::kErrorFileNotFound);

    TestKey key(HKEY_CURRENT_USER, subKey);
    // Longer than the 4096 bytes the registry is read with.
    ASSERT_TRUE(key.setText(REG_SZ, std::wstring(2100, L'a')));
    EXPECT_EQ(readDefaultValue(subKey).result, browser::kErrorMoreData);

    // A value that fits the registry's read but not the caller's buffer: the
    // size needed comes back, the buffer is left alone.
    ASSERT_TRUE(key.setText(REG_SZ, L"C:\\chrome.exe"));
    browser::RegKey open = nullptr;
    ASSERT_EQ(browser::regOpenKey(narrow(subKey).c_str(), &open), browser::kErrorSuccess);
    unsigned char small[4] = {'#', '#', '#', '#'};
    uint32_t size = sizeof small;
    uint32_t type = 0;
    EXPECT_EQ(browser::regQueryDefaultValue(open, &type, small, &size), browser::kErrorMoreData);
    EXPECT_EQ(size, std::string("C:\\chrome.exe").size() + 1);
    EXPECT_EQ(small[0], '#');
    browser::regCloseKey(open);
    EXPECT_EQ(browser::regQueryDefaultValue(nullptr, &type, small, &size),
              browser::kErrorInvalidHandle);
}

TEST(WindowsRegistry, TheMachineWideEntryComesBeforeTheUsersOwn) {
    const std::wstring subKey = uniqueKey(L"roots");
    TestKey user(HKEY_CURRENT_USER, subKey);
    TestKey machine(HKEY_LOCAL_MACHINE, subKey);
    ASSERT_TRUE(user.setText(REG_SZ, L"C:\\user\\chrome.exe"));
    if (!machine.setText(REG_SZ, L"C:\\machine\\chrome.exe"))
        GTEST_SKIP() << "HKEY_LOCAL_MACHINE cannot be written here";
    EXPECT_EQ(readDefaultValue(subKey).bytes, "C:\\machine\\chrome.exe" + std::string(1, '\0'));
    // A per-user install only: found under HKEY_CURRENT_USER.
    machine.remove();
    EXPECT_EQ(readDefaultValue(subKey).bytes, "C:\\user\\chrome.exe" + std::string(1, '\0'));
}

// --- processes and starts ------------------------------------------------------

std::wstring testFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir = path;
    return dir.substr(0, dir.find_last_of(L"\\/"));
}

// Polls until the condition holds, for at most 20 s.
template <class Condition>
bool waitFor(Condition done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        ::Sleep(50);
    }
    return done();
}

std::string readFile(const std::wstring& path) {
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

TEST_F(ProbeStarts, AProgramGetsTheAddressAsItsOneArgumentAndIsCounted) {
    const int32_t before = browser::countProcessesByName("chrome");
    // The path has a blank, and beside "probe dir" lies probe.exe: an
    // unquoted command line would start that with "dir\chrome.exe" and
    // the address as two arguments.
    const char* const addresses[] = {
        "https://quorvel.example/tuio/index.php#faq",
        "a b",
        "say \"hi\"",
        "C:\\dir with\\trailing\\",
        "back\\\\\"slash",
        "",
        "Zo\xc3\xab \xe2\x9c\x93",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        const std::wstring out = nextOutput();
        ASSERT_EQ(browser::startProgram(narrow(probe_).c_str(), address), 0);
        ASSERT_EQ(argumentsWritten(out), std::string(address) + "\n");
    }
    const int32_t started = int32_t(std::size(addresses));
    EXPECT_TRUE(waitFor([&] {
        return browser::countProcessesByName("chrome") == before + started;
    })) << browser::countProcessesByName("chrome");
    // Counted by name without ".exe", in any case; other names are not.
    EXPECT_EQ(browser::countProcessesByName("CHROME"), browser::countProcessesByName("chrome"));
    EXPECT_EQ(browser::countProcessesByName("chrom"), 0);

    ::SetEvent(exit_);
    EXPECT_TRUE(waitFor([&] { return browser::countProcessesByName("chrome") == before; }));
}

TEST_F(ProbeStarts, StartsThatCannotWorkFail) {
    EXPECT_NE(browser::startProgram("", "https://quorvel.example/"), 0);
    const std::string missing = narrow(testFolder()) + "\\no such dir\\chrome.exe";
    EXPECT_NE(browser::startProgram(missing.c_str(), "https://quorvel.example/"), 0);
    const std::string unregistered =
        "quorvel-unregistered-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    EXPECT_NE(browser::shellStart(unregistered.c_str(), "https://quorvel.example/"), 0);
}

TEST_F(ProbeStarts, TheShellFindsARegisteredProgramByItsBareName) {
    const std::wstring program = L"quorvel-probe-" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    TestKey machine(HKEY_LOCAL_MACHINE, appPaths + program + L".exe");
    TestKey user(HKEY_CURRENT_USER, appPaths + program + L".exe");
    if (!machine.setText(REG_SZ, probe_)) {
        ASSERT_TRUE(user.setText(REG_SZ, probe_));
    }

    const std::wstring out = nextOutput();
    const char* address = "https://quorvel.example/tuio/games.php";
    ASSERT_EQ(browser::shellStart(narrow(program + L".exe").c_str(), address), 0);
    EXPECT_EQ(argumentsWritten(out), std::string(address) + "\n");
}

// The default browser is the shell's handler of the address's scheme: a
// scheme of the test's own, handled by the stand-in, stands for https (whose
// handler in the shared prefix the test leaves alone).
TEST_F(ProbeStarts, AWebAddressOpensWithItsSchemesHandler) {
    const std::wstring scheme = L"quorvel-test-" + std::to_wstring(::GetCurrentProcessId());
    TestKey handler(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\" + scheme);
    TestKey command(HKEY_LOCAL_MACHINE,
                    L"SOFTWARE\\Classes\\" + scheme + L"\\shell\\open\\command");
    if (!command.setText(REG_SZ, L"\"" + probe_ + L"\" \"%1\""))
        GTEST_SKIP() << "HKEY_LOCAL_MACHINE cannot be written here";
    {
        HKEY key = nullptr;
        ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Classes\\" + scheme).c_str(), 0,
                                  KEY_WRITE, &key),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                         sizeof(wchar_t));
        ::RegCloseKey(key);
    }

    const std::wstring out = nextOutput();
    const std::string address = narrow(scheme) + "://quorvel.example/tuio/index.php#faq";
    ASSERT_EQ(browser::openInDefaultBrowser(address.c_str()), 0);
    EXPECT_EQ(argumentsWritten(out), address + "\n");

    // Only an address with a scheme: never a program or a file.
    const std::string program = narrow(probe_);
    for (const char* notAnAddress : {"", program.c_str(), "C:\\windows\\notepad.exe", "--help"}) {
        SCOPED_TRACE(notAnAddress);
        EXPECT_EQ(browser::openInDefaultBrowser(notAnAddress), ERROR_INVALID_PARAMETER);
    }
}

}  // namespace
