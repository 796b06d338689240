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

#include "platform/windows/app_paths.h"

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

using Location = browser::ChromeLocation;

TEST(WindowsRegistry, TheDefaultValueIsThePathAsUtf8Text) {
    const std::wstring subKey = uniqueKey(L"values");
    TestKey key(HKEY_CURRENT_USER, subKey);
    const std::wstring program = L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
    const std::wstring noNul = L"C:\\Chrome\\chrome.exe";
    const std::wstring fits(2047, L'p');  // with its NUL exactly the 4096 bytes read
    const std::wstring full(2048, L'q');  // the 4096 bytes, its NUL beyond them
    const std::wstring untilNul(L"C:\\chrome.exe\0junk", 18);
    const struct {
        const char* title;
        DWORD type;
        std::wstring stored;
        DWORD storedBytes;  // 0: the text and its NUL
        Location expected;
    } cases[] = {
        {"a path with blanks",
         REG_SZ,
         program,
         0,
         {Location::found, "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"}},
        {"a path beyond ASCII",
         REG_SZ,
         L"C:\\Users\\Zo\u00eb\\chrome.exe",
         0,
         {Location::found, "C:\\Users\\Zo\xc3\xab\\chrome.exe"}},
        {"an expandable text is not a plain path",
         REG_EXPAND_SZ,
         L"%ProgramFiles%\\chrome.exe",
         0,
         {Location::notAPlainPath, ""}},
        {"a number is not a path", REG_BINARY, L"ab", 4, {Location::notAPlainPath, ""}},
        {"a text stored without its NUL",
         REG_SZ,
         noNul,
         DWORD(noNul.size() * sizeof(wchar_t)),
         {Location::found, "C:\\Chrome\\chrome.exe"}},
        {"a value that just fits is read whole",
         REG_SZ,
         fits,
         0,
         {Location::found, std::string(2047, 'p')}},
        {"the text ends at its first NUL",
         REG_SZ,
         untilNul,
         DWORD(untilNul.size() * sizeof(wchar_t)),
         {Location::found, "C:\\chrome.exe"}},
        {"a value longer than the buffer cannot be read",
         REG_SZ,
         std::wstring(2100, L'a'),
         0,
         {Location::unreadable, ""}},
        {"one unit more than the buffer, its NUL", REG_SZ, full, 0, {Location::unreadable, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(key.set(
            c.type, c.stored.c_str(),
            c.storedBytes != 0 ? c.storedBytes : DWORD((c.stored.size() + 1) * sizeof(wchar_t))));
        const Location got = browser::windows::readProgramPath(subKey);
        EXPECT_EQ(got.outcome, c.expected.outcome);
        EXPECT_EQ(got.path, c.expected.path);
    }
    key.remove();
    EXPECT_EQ(browser::windows::readProgramPath(subKey).outcome, Location::notInstalled);
}

TEST(WindowsRegistry, TheMachineWideEntryComesBeforeTheUsersOwn) {
    const std::wstring subKey = uniqueKey(L"roots");
    TestKey user(HKEY_CURRENT_USER, subKey);
    TestKey machine(HKEY_LOCAL_MACHINE, subKey);
    ASSERT_TRUE(user.setText(REG_SZ, L"C:\\user\\chrome.exe"));
    if (!machine.setText(REG_SZ, L"C:\\machine\\chrome.exe"))
        GTEST_SKIP() << "HKEY_LOCAL_MACHINE cannot be written here";
    EXPECT_EQ(browser::windows::readProgramPath(subKey).path, "C:\\machine\\chrome.exe");
    // A per-user install only: found under HKEY_CURRENT_USER.
    machine.remove();
    EXPECT_EQ(browser::windows::readProgramPath(subKey).path, "C:\\user\\chrome.exe");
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
    const int32_t before = browser::countProcessesNamed("chrome");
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
        ASSERT_EQ(browser::startDetached(narrow(probe_).c_str(), address), 0);
        ASSERT_EQ(argumentsWritten(out), std::string(address) + "\n");
    }
    const int32_t started = int32_t(std::size(addresses));
    EXPECT_TRUE(waitFor([&] { return browser::countProcessesNamed("chrome") == before + started; }))
        << browser::countProcessesNamed("chrome");
    // Counted by name without ".exe", in any case; other names are not.
    EXPECT_EQ(browser::countProcessesNamed("CHROME"), browser::countProcessesNamed("chrome"));
    EXPECT_EQ(browser::countProcessesNamed("chrom"), 0);

    ::SetEvent(exit_);
    EXPECT_TRUE(waitFor([&] { return browser::countProcessesNamed("chrome") == before; }));
}

TEST_F(ProbeStarts, StartsThatCannotWorkFail) {
    EXPECT_NE(browser::startDetached("", "https://quorvel.example/"), 0);
    const std::string missing = narrow(testFolder()) + "\\no such dir\\chrome.exe";
    EXPECT_NE(browser::startDetached(missing.c_str(), "https://quorvel.example/"), 0);
    const std::string unregistered =
        "quorvel-unregistered-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    EXPECT_NE(
        browser::windows::shellStartByName(std::wstring(unregistered.begin(), unregistered.end()),
                                           "https://quorvel.example/"),
        0);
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
    ASSERT_EQ(browser::windows::shellStartByName(program + L".exe", address), 0);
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
    ASSERT_EQ(browser::openUrl(address.c_str()), 0);
    EXPECT_EQ(argumentsWritten(out), address + "\n");

    // Only an address with a scheme: never a program or a file.
    const std::string program = narrow(probe_);
    for (const char* notAnAddress : {"", program.c_str(), "C:\\windows\\notepad.exe", "--help"}) {
        SCOPED_TRACE(notAnAddress);
        EXPECT_EQ(browser::openUrl(notAnAddress), ERROR_INVALID_PARAMETER);
    }
}

// Chrome itself, as the launcher finds and starts it: an App Paths entry
// naming the stand-in (machine-wide, where the shell looks for it; the tests
// run with the browser lock, and the entry goes with the test).
TEST_F(ProbeStarts, ChromeIsFoundAndStartedThroughItsAppPathsEntry) {
    HKEY machineWide = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, browser::windows::kChromeAppPathsKey, 0, KEY_READ,
                        &machineWide) == ERROR_SUCCESS) {
        ::RegCloseKey(machineWide);
        GTEST_SKIP() << "a Chrome is installed for the whole machine here";
    }
    {
        TestKey chrome(HKEY_LOCAL_MACHINE, browser::windows::kChromeAppPathsKey);
        if (!chrome.setText(REG_SZ, probe_))
            GTEST_SKIP() << "HKEY_LOCAL_MACHINE cannot be written here";

        const Location found = browser::findChrome();
        EXPECT_EQ(found.outcome, Location::found);
        EXPECT_EQ(found.path, narrow(probe_));

        const std::wstring out = nextOutput();
        const char* address = "https://quorvel.example/tuio/games.php";
        ASSERT_EQ(browser::startChrome(address), 0);
        EXPECT_EQ(argumentsWritten(out), std::string(address) + "\n");
    }
    EXPECT_EQ(browser::findChrome().outcome, Location::notInstalled);
}

}  // namespace
