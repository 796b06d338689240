// The browser layer on Windows: the App Paths value read from the real
// registry, processes counted by the Toolhelp snapshot, and programs started
// with their argument intact, by path and through the shell.
#include "platform/browser.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/windows/app_paths.h"
#include "probe_starts.h"

namespace browser = platform::browser;
using namespace probe_starts;

namespace {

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
    constexpr bool nul = true, noNulStored = false;
    const struct {
        const char* title;
        DWORD type;
        std::wstring stored;
        bool withNul;  // stored with a NUL after it
        Location expected;
    } cases[] = {
        {"a path with blanks", REG_SZ, program, nul, {Location::found, narrow(program)}},
        {"a path beyond ASCII",
         REG_SZ,
         L"C:\\Zo\u00eb\\chrome.exe",
         nul,
         {Location::found, "C:\\Zo\xc3\xab\\chrome.exe"}},
        {"an expandable text",
         REG_EXPAND_SZ,
         L"%ProgramFiles%\\c.exe",
         nul,
         {Location::notAPlainPath, ""}},
        {"a number", REG_BINARY, L"ab", noNulStored, {Location::notAPlainPath, ""}},
        {"a text without its NUL", REG_SZ, noNul, noNulStored, {Location::found, narrow(noNul)}},
        {"a text that just fits", REG_SZ, fits, nul, {Location::found, narrow(fits)}},
        {"the text ends at its first NUL",
         REG_SZ,
         untilNul,
         noNulStored,
         {Location::found, "C:\\chrome.exe"}},
        {"longer than the buffer",
         REG_SZ,
         std::wstring(2100, L'a'),
         nul,
         {Location::unreadable, ""}},
        {"one unit more than the buffer", REG_SZ, full, nul, {Location::unreadable, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(key.set(c.type, c.stored.c_str(),
                            DWORD((c.stored.size() + (c.withNul ? 1 : 0)) * sizeof(wchar_t))));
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
