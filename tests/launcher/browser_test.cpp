// The browser platform layer: the App Paths lookup on PATH, and starting
// programs without a shell, detached, with no inherited descriptors.
#include "platform/browser.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launcher_test_support.h"

namespace browser = platform::browser;
using namespace launcher_test;

namespace {

enum class Kind { executable, plainFile, directory };

struct PlacedFile {
    const char* dir;  // "a", "b" or "c": the PATH is a:b:c
    const char* name;
    Kind kind;
};

struct LookupCase {
    const char* title;
    std::vector<PlacedFile> files;
    const char* expected;  // "dir/name", or nullptr when the key must not open
};

TEST(ChromeAppPathsLookup, FindsTheMostPreferredExecutableOnPath) {
    const std::vector<LookupCase> cases = {
        {"the name's preference comes before PATH order",
         {{"a", "chromium", Kind::executable}, {"b", "google-chrome", Kind::executable}},
         "b/google-chrome"},
        {"the first PATH entry wins for the same name",
         {{"a", "chromium", Kind::executable}, {"b", "chromium", Kind::executable}},
         "a/chromium"},
        {"google-chrome-stable before chromium-browser",
         {{"a", "chromium-browser", Kind::executable},
          {"c", "google-chrome-stable", Kind::executable}},
         "c/google-chrome-stable"},
        {"files that cannot be run are passed over",
         {{"a", "google-chrome", Kind::plainFile},
          {"b", "google-chrome", Kind::directory},
          {"c", "chromium-browser", Kind::executable}},
         "c/chromium-browser"},
        {"no browser: the key does not open",
         {{"a", "firefox", Kind::executable}, {"b", "chrome", Kind::executable}},
         nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir tmp;
        for (const PlacedFile& f : c.files) {
            const fs::path file = tmp.dir(f.dir) / f.name;
            if (f.kind == Kind::directory)
                fs::create_directories(file);
            else
                writeExecutable(file, "#!/bin/sh\n", f.kind == Kind::executable ? 0755 : 0644);
        }
        ScopedPath path(tmp.dir("a").string() + ":" + tmp.dir("b").string() + ":" +
                        tmp.dir("c").string());

        browser::RegKey key = nullptr;
        const int32_t opened = browser::regOpenKey(browser::kChromeAppPathsKey, &key);
        if (c.expected == nullptr) {
            EXPECT_EQ(browser::kErrorFileNotFound, opened);
            EXPECT_EQ(nullptr, key);
            continue;
        }
        ASSERT_EQ(browser::kErrorSuccess, opened);
        unsigned char value[4096] = {};
        uint32_t type = 0;
        uint32_t size = sizeof value;
        ASSERT_EQ(browser::kErrorSuccess, browser::regQueryDefaultValue(key, &type, value, &size));
        browser::regCloseKey(key);
        const std::string expected = (tmp.path() / c.expected).string();
        EXPECT_EQ(browser::kRegSz, type);
        EXPECT_EQ(expected.size() + 1, size);  // the NUL is part of the value
        EXPECT_EQ(expected, reinterpret_cast<const char*>(value));
    }
}

TEST(ChromeAppPathsLookup, ValueThatDoesNotFitIsReportedWithTheSizeNeeded) {
    TempDir tmp;
    writeExecutable(tmp.dir("bin") / "google-chrome", "#!/bin/sh\n");
    ScopedPath path(tmp.dir("bin").string());
    const std::string expected = (tmp.path() / "bin" / "google-chrome").string();

    browser::RegKey key = nullptr;
    ASSERT_EQ(browser::kErrorSuccess, browser::regOpenKey(browser::kChromeAppPathsKey, &key));
    std::vector<unsigned char> buf(expected.size(), 'z');
    uint32_t type = 0;
    uint32_t size = static_cast<uint32_t>(buf.size());  // one short: no room for the NUL
    EXPECT_EQ(browser::kErrorMoreData,
              browser::regQueryDefaultValue(key, &type, buf.data(), &size));
    EXPECT_EQ(expected.size() + 1, size);
    EXPECT_EQ(std::vector<unsigned char>(expected.size(), 'z'), buf) << "buffer left as it was";

    buf.assign(expected.size() + 1, 'z');
    size = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(browser::kErrorSuccess, browser::regQueryDefaultValue(key, &type, buf.data(), &size));
    EXPECT_EQ(expected, reinterpret_cast<const char*>(buf.data()));
    browser::regCloseKey(key);

    // Only the one key exists, and a query needs an open key.
    key = nullptr;
    EXPECT_EQ(browser::kErrorFileNotFound,
              browser::regOpenKey(
                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe", &key));
    EXPECT_EQ(browser::kErrorInvalidHandle,
              browser::regQueryDefaultValue(nullptr, &type, buf.data(), &size));
}

TEST(ShellStart, StartsTheRegisteredBrowserWithOneArgument) {
    TempDir tmp;
    const fs::path chrome = tmp.dir("bin") / "google-chrome-stable";
    writeFakeBrowser(chrome, tmp.path() / "calls");
    ScopedPath path(tmp.dir("bin").string());

    ASSERT_EQ(0, browser::shellStart("chrome.exe", "one argument; with 'quotes' && $(more)"));
    const std::vector<Call> calls = waitForCalls(tmp.path() / "calls", 1);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(chrome.string(), calls[0].program);
    EXPECT_EQ(std::vector<std::string>{"one argument; with 'quotes' && $(more)"}, calls[0].args);

    // Only programs with an App Paths key are started by their bare name.
    EXPECT_EQ(ENOENT, browser::shellStart("chromium", "x"));
    ScopedPath empty(tmp.dir("empty").string());
    EXPECT_EQ(ENOENT, browser::shellStart("chrome.exe", "x"));
}

TEST(DefaultBrowser, TheDesktopsOpenerGetsAWebAddressAsItsOneArgument) {
    TempDir tmp;
    const fs::path opener = tmp.dir("bin") / "xdg-open";
    writeFakeBrowser(opener, tmp.path() / "calls");
    ScopedPath path(tmp.dir("bin").string());

    const char* address = "https://quorvel.example/tuio/index.php#faq";
    ASSERT_EQ(0, browser::openInDefaultBrowser(address));
    const std::vector<Call> calls = waitForCalls(tmp.path() / "calls", 1);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(opener.string(), calls[0].program);
    EXPECT_EQ(std::vector<std::string>{address}, calls[0].args);

    // Only an address with a scheme: never a file, a program or an option.
    for (const char* notAnAddress : {"", "/usr/bin/id", "--help", "quorvel.example/tuio", "://x",
                                     "1http://x", "file:/etc/passwd"}) {
        SCOPED_TRACE(notAnAddress);
        EXPECT_EQ(EINVAL, browser::openInDefaultBrowser(notAnAddress));
    }
    EXPECT_EQ(EINVAL, browser::openInDefaultBrowser(nullptr));

    ScopedPath empty(tmp.dir("empty").string());
    EXPECT_EQ(ENOENT, browser::openInDefaultBrowser(address)) << "no opener on PATH";
}

TEST(StartProgram, ReportsWhyAProgramCannotBeStarted) {
    TempDir tmp;
    const fs::path notExecutable = tmp.path() / "plain";
    writeExecutable(notExecutable, "#!/bin/sh\n", 0644);
    const fs::path badInterpreter = tmp.path() / "bad-interpreter";
    writeExecutable(badInterpreter, "#!/nonexistent/interpreter\n");
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"", ENOENT},
        {(tmp.path() / "missing").string(), ENOENT},
        {notExecutable.string(), EACCES},
        {badInterpreter.string(), ENOENT},
        {tmp.path().string(), EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.error, browser::startProgram(c.path.c_str(), "x"));
    }
    // Every failed start has been waited for: nothing is left behind.
    EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
}

TEST(StartProgram, StartedProgramIsNotAChildOfThisProcess) {
    TempDir tmp;
    const fs::path fake = tmp.path() / "browser";
    writeFakeBrowser(fake, tmp.path() / "calls");

    ASSERT_EQ(0, browser::startProgram(fake.c_str(), "x"));
    // The intermediate child has been reaped and the browser belongs to init,
    // so this process has no child that could turn into a zombie.
    EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    EXPECT_EQ(1u, waitForCalls(tmp.path() / "calls", 1).size());
}

TEST(StartProgram, StartedProgramHoldsNoDescriptorBeyondStdio) {
    TempDir tmp;
    // A socket opened without close-on-exec, as some libraries open theirs.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    constexpr int kInheritable = 200;
    ASSERT_EQ(kInheritable, ::dup2(sock, kInheritable));  // dup2 clears close-on-exec

    const fs::path report = tmp.path() / "report";
    const fs::path fake = tmp.path() / "browser";
    writeExecutable(fake,
                    "#!/bin/sh\n"
                    "if [ -e /proc/$$/fd/" +
                        std::to_string(kInheritable) +
                        " ]; then echo open; "
                        "else echo closed; fi > " +
                        shellQuoted(report.string()) +
                        ".tmp\n"
                        "/bin/mv " +
                        shellQuoted(report.string()) + ".tmp " + shellQuoted(report.string()) +
                        "\n");

    ASSERT_EQ(0, browser::startProgram(fake.c_str(), "x"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(report) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("closed\n", text);
    ::close(kInheritable);
    ::close(sock);
}

}  // namespace
