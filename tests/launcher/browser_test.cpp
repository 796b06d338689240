// The browser platform layer: Chrome found on PATH, and starting programs
// without a shell, detached, with no inherited descriptors.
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

// Lays out programs in temporary folders, points PATH at them and checks which one the browser
// layer picks, what argument it receives and which errno value a failed start returns. The fake
// browsers record their calls in a file, and the tests wait for that file because a detached
// program is no child they could wait for. PATH and the set of child processes belong to the whole
// test process, so a child left behind by one test would upset the waitpid checks of another.
enum class Kind { executable, plainFile, directory };

struct PlacedFile {
    const char* dir;  // "a", "b" or "c": the PATH is a:b:c
    const char* name;
    Kind kind;
};

struct LookupCase {
    const char* title;
    std::vector<PlacedFile> files;
    const char* expected;  // "dir/name", or nullptr when no Chrome is found
};

// The order of names decides first and the order of folders second: with a/chromium and
// b/google-chrome the answer is b/google-chrome, though a comes earlier on PATH. The last row
// shows that a program called plain "chrome" is not among the names looked for.
TEST(FindChrome, FindsTheMostPreferredExecutableOnPath) {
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
        {"no browser: not installed",
         {{"a", "firefox", Kind::executable}, {"b", "chrome", Kind::executable}},
         nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new folder for each row, so that a browser placed for one row cannot be found by the
        // next.
        TempDir tmp;
        for (const PlacedFile& f : c.files) {
            const fs::path file = tmp.dir(f.dir) / f.name;
            // A folder usually has its execute bits set, so a lookup that tested only those bits
            // would take it for a program. Mode 0644 has none, which stops even root from running
            // the file.
            if (f.kind == Kind::directory)
                fs::create_directories(file);
            else
                writeExecutable(file, "#!/bin/sh\n", f.kind == Kind::executable ? 0755 : 0644);
        }
        ScopedPath path(tmp.dir("a").string() + ":" + tmp.dir("b").string() + ":" +
                        tmp.dir("c").string());

        const browser::ChromeLocation chrome = browser::findChrome();
        if (c.expected == nullptr) {
            EXPECT_EQ(browser::ChromeLocation::notInstalled, chrome.outcome);
            EXPECT_EQ("", chrome.path);
            // Needed before the checks below, which would build a path from the null pointer.
            continue;
        }
        EXPECT_EQ(browser::ChromeLocation::found, chrome.outcome);
        EXPECT_EQ((tmp.path() / c.expected).string(), chrome.path);
    }
}

TEST(StartChrome, StartsTheBrowserFoundWithOneArgument) {
    TempDir tmp;
    const fs::path chrome = tmp.dir("bin") / "google-chrome-stable";
    writeFakeBrowser(chrome, tmp.path() / "calls");
    ScopedPath path(tmp.dir("bin").string());

    // 0 means started; a failure comes back as an errno value. The quotes, the semicolon and
    // $(more) would be split or run by a shell, so their arriving unchanged shows that none is
    // involved.
    ASSERT_EQ(0, browser::startChrome("one argument; with 'quotes' && $(more)"));
    const std::vector<Call> calls = waitForCalls(tmp.path() / "calls", 1);
    // An assertion that ends the test, since calls[0] below does not exist if the browser never
    // reported.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(chrome.string(), calls[0].program);
    EXPECT_EQ(std::vector<std::string>{"one argument; with 'quotes' && $(more)"}, calls[0].args);

    ScopedPath empty(tmp.dir("empty").string());
    EXPECT_EQ(ENOENT, browser::startChrome("x"));
}

TEST(DefaultBrowser, TheDesktopsOpenerGetsAWebAddressAsItsOneArgument) {
    TempDir tmp;
    const fs::path opener = tmp.dir("bin") / "xdg-open";
    writeFakeBrowser(opener, tmp.path() / "calls");
    ScopedPath path(tmp.dir("bin").string());

    const char* address = "https://quorvel.example/tuio/index.php#faq";
    ASSERT_EQ(0, browser::openUrl(address));
    const std::vector<Call> calls = waitForCalls(tmp.path() / "calls", 1);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(opener.string(), calls[0].program);
    EXPECT_EQ(std::vector<std::string>{address}, calls[0].args);

    // Only an address with a scheme: never a file, a program or an option.
    for (const char* notAnAddress : {"", "/usr/bin/id", "--help", "quorvel.example/tuio", "://x",
                                     "1http://x", "file:/etc/passwd"}) {
        SCOPED_TRACE(notAnAddress);
        EXPECT_EQ(EINVAL, browser::openUrl(notAnAddress));
    }
    EXPECT_EQ(EINVAL, browser::openUrl(nullptr));

    ScopedPath empty(tmp.dir("empty").string());
    // The address is the one accepted above, so the error now tells of the missing opener and not
    // of the text.
    EXPECT_EQ(ENOENT, browser::openUrl(address)) << "no opener on PATH";
}

// The reason for a failed exec has to reach the caller as the return value. A script whose
// interpreter is missing gives ENOENT although the script itself exists, and a folder gives EACCES
// like a file without execute bits.
TEST(StartDetached, ReportsWhyAProgramCannotBeStarted) {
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
        EXPECT_EQ(c.error, browser::startDetached(c.path.c_str(), "x"));
    }
    // Every failed start has been waited for: nothing is left behind.
    EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
    // ECHILD means there is no child at all. With WNOHANG a child still running would give 0 and
    // an ended one its process number, so the pair of checks rules out both.
    EXPECT_EQ(ECHILD, errno);
}

TEST(StartDetached, StartedProgramIsNotAChildOfThisProcess) {
    TempDir tmp;
    const fs::path fake = tmp.path() / "browser";
    writeFakeBrowser(fake, tmp.path() / "calls");

    ASSERT_EQ(0, browser::startDetached(fake.c_str(), "x"));
    // The intermediate child has been reaped and the browser belongs to init,
    // so this process has no child that could turn into a zombie.
    EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    // Shows that the program really ran, which the missing child alone would not prove.
    EXPECT_EQ(1u, waitForCalls(tmp.path() / "calls", 1).size());
}

TEST(StartDetached, StartedProgramHoldsNoDescriptorBeyondStdio) {
    TempDir tmp;
    // A socket opened without close-on-exec, as some libraries open theirs.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    // A number fixed in advance can be written into the script below, which then looks for exactly
    // that entry among its own descriptors.
    constexpr int kInheritable = 200;
    ASSERT_EQ(kInheritable, ::dup2(sock, kInheritable));  // dup2 clears close-on-exec

    const fs::path report = tmp.path() / "report";
    const fs::path fake = tmp.path() / "browser";
    // The shell looks itself up through $$ in /proc. It writes its answer to a .tmp file and then
    // renames it, so once the report exists its text is complete and the loop below cannot read
    // half of it.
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

    ASSERT_EQ(0, browser::startDetached(fake.c_str(), "x"));
    // The started program cannot be waited for as a child, so the report is polled for. If it does
    // not come in 30 seconds, the text stays empty and the comparison fails instead of the test
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(report) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(report);
    // Without the parentheses around the first iterator this line would declare a function named
    // text.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("closed\n", text);
    ::close(kInheritable);
    ::close(sock);
}

}  // namespace
