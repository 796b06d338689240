// The launcher's lookup at load, the launcher button, the two help links and
// the command-line start that follows a failed shell start.
#include "window/chrome_launcher.h"

#include <gtest/gtest.h>

#include "launcher_test_support.h"
#include "platform/browser.h"

namespace browser = platform::browser;
using namespace launcher_test;

namespace {

const std::string kAtLoad = RecordingView::kLogAtLoad;
// Quorvel's own pages from its page server, or those of the site the build
// names for them.
const bool kOwnPages = std::string(QUORVEL_PAGES_SITE).empty();
const std::string kStartPage =
    kOwnPages ? "http://127.0.0.1:3336/quorvel/" : QUORVEL_PAGES_SITE "/tuio/games.php";
const std::string kManualPage =
    kOwnPages ? "http://127.0.0.1:3336/quorvel/manual.html" : QUORVEL_PAGES_SITE "/tuio/manual.php";
const std::string kFaqPage =
    kOwnPages ? "http://127.0.0.1:3336/quorvel/faq.html" : QUORVEL_PAGES_SITE "/tuio/index.php#faq";
const std::string kShellStartFailed = "\r\nError launching chrome using .NET, trying winexec()";

// A per-test directory with a fake browser in bin/ and an empty directory for
// a PATH on which no browser is found.
class LauncherTest : public ::testing::Test {
  protected:
    LauncherTest() : path_(tmp_.dir("empty").string()) {}
    ~LauncherTest() override { browser::clearChromeLocationForTesting(); }

    fs::path installFakeBrowser(const std::string& dir, const std::string& name = "google-chrome") {
        const fs::path file = tmp_.dir(dir) / name;
        writeFakeBrowser(file, calls());
        return file;
    }
    fs::path calls() const { return tmp_.path() / "calls"; }
    void usePath(const fs::path& dir) { path_.set(dir.string()); }
    void useEmptyPath() { path_.set(tmp_.dir("empty").string()); }

    TempDir tmp_;
    ScopedPath path_;
    RecordingView view_;
    ChromeLauncher launcher_{view_};
};

TEST_F(LauncherTest, LocateStoresAndShowsTheBrowserFound) {
    const fs::path chrome = installFakeBrowser("opt/chrome", "google-chrome-stable");
    usePath(tmp_.dir("opt/chrome"));

    launcher_.locateChrome();

    EXPECT_EQ(chrome.string(), launcher_.myChromeLocation);
    EXPECT_EQ(kAtLoad + "\r\nChrome Location: " + chrome.string(), view_.log);
    EXPECT_EQ(std::vector<std::string>{chrome.string()}, view_.locationTexts);
}

TEST_F(LauncherTest, LocateWithoutBrowserContinuesTheLoadLine) {
    launcher_.locateChrome();

    EXPECT_EQ(
        "program initializing...\r\nmain form loadedCOULD NOT FINE CHROME IN THE SYSTEM REGISTRY",
        view_.log);
    EXPECT_EQ("", launcher_.myChromeLocation);
    EXPECT_TRUE(view_.locationTexts.empty());
}

// Each outcome of the search, the ones a PATH search does not give
// included (how the registry's values come to them is the Windows layer's,
// tests/platform/windows/browser_test.cpp).
TEST_F(LauncherTest, LocateHandlesEachOutcomeOfTheSearch) {
    using Location = browser::ChromeLocation;
    const std::string longPath(4096, 'q');
    const struct {
        const char* title;
        Location found;
        std::string logged;    // after the load line
        std::string location;  // stored and shown; empty: neither
    } cases[] = {
        {"not a plain path (an expandable text): ignored without a message",
         {Location::notAPlainPath, ""},
         "",
         ""},
        {"an entry that cannot be read",
         {Location::unreadable, ""},
         "ERROR EXAMINING CHROME REGISTRY KEY",
         ""},
        {"not installed",
         {Location::notInstalled, ""},
         "COULD NOT FINE CHROME IN THE SYSTEM REGISTRY",
         ""},
        {"a long path is kept whole",
         {Location::found, longPath},
         "\r\nChrome Location: " + longPath,
         longPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        RecordingView view;
        ChromeLauncher launcher(view);
        browser::setChromeLocationForTesting(c.found);

        launcher.locateChrome();

        EXPECT_EQ(kAtLoad + c.logged, view.log);
        EXPECT_EQ(c.location, launcher.myChromeLocation);
        if (c.location.empty())
            EXPECT_TRUE(view.locationTexts.empty());
        else
            EXPECT_EQ(std::vector<std::string>{c.location}, view.locationTexts);
    }
}

TEST_F(LauncherTest, ButtonAndLinksOpenTheirPagesInTheBrowserFound) {
    const fs::path chrome = installFakeBrowser("bin", "chromium-browser");
    usePath(tmp_.dir("bin"));
    launcher_.locateChrome();
    const struct {
        const char* title;
        void (ChromeLauncher::*handler)();
        std::string page;
        std::string logged;
    } cases[] = {
        {"launcher button", &ChromeLauncher::chromeLaunchButton_Click, kStartPage,
         "\r\nlaunched Chrome via .NET"},
        {"online manual", &ChromeLauncher::troubleshooting_link_label_LinkClicked, kManualPage, ""},
        {"online faq", &ChromeLauncher::linkLabel1_LinkClicked, kFaqPage, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        clearCalls(calls());
        const std::string before = view_.log;

        (launcher_.*c.handler)();

        const std::vector<Call> got = waitForCalls(calls(), 1);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(chrome.string(), got[0].program);
        EXPECT_EQ(std::vector<std::string>{c.page}, got[0].args);
        EXPECT_EQ(before + c.logged, view_.log);
    }
}

TEST_F(LauncherTest, FailedShellStartFallsBackToTheStoredLocation) {
    const fs::path stored = installFakeBrowser("stored");
    usePath(tmp_.dir("stored"));
    launcher_.locateChrome();
    ASSERT_EQ(stored.string(), launcher_.myChromeLocation);
    // A browser that is found but whose interpreter is missing cannot start.
    writeExecutable(tmp_.dir("broken") / "google-chrome", "#!/nonexistent/interpreter\n");
    const struct {
        const char* title;
        const char* pathDir;
        void (ChromeLauncher::*handler)();
        std::string page;
    } cases[] = {
        {"no browser registered any more", "empty", &ChromeLauncher::chromeLaunchButton_Click,
         kStartPage},
        {"the registered browser cannot start", "broken", &ChromeLauncher::chromeLaunchButton_Click,
         kStartPage},
        {"a help link falls back the same way", "empty", &ChromeLauncher::linkLabel1_LinkClicked,
         kFaqPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        clearCalls(calls());
        usePath(tmp_.dir(c.pathDir));
        const std::string before = view_.log;

        (launcher_.*c.handler)();

        EXPECT_EQ(before + kShellStartFailed, view_.log) << "no success is announced";
        const std::vector<Call> got = waitForCalls(calls(), 1);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(stored.string(), got[0].program);
        EXPECT_EQ(std::vector<std::string>{c.page}, got[0].args);
    }
}

TEST_F(LauncherTest, WithNoBrowserAnywhereTheClickOnlyLogsTheFailedShellStart) {
    launcher_.locateChrome();
    const std::string before = view_.log;

    launcher_.chromeLaunchButton_Click();

    EXPECT_EQ(before + kShellStartFailed, view_.log);
}

TEST_F(LauncherTest, WithoutChromeEachPageOpensInTheDefaultBrowser) {
    // The desktop's opener on PATH, and no Chrome anywhere.
    const fs::path opener = installFakeBrowser("desktop", "xdg-open");
    usePath(tmp_.dir("desktop"));
    launcher_.locateChrome();
    ASSERT_EQ("", launcher_.myChromeLocation);
    const struct {
        const char* title;
        void (ChromeLauncher::*handler)();
        std::string page;
    } cases[] = {
        {"launcher button", &ChromeLauncher::chromeLaunchButton_Click, kStartPage},
        {"online manual", &ChromeLauncher::troubleshooting_link_label_LinkClicked, kManualPage},
        {"online faq", &ChromeLauncher::linkLabel1_LinkClicked, kFaqPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        clearCalls(calls());
        const std::string before = view_.log;

        (launcher_.*c.handler)();

        EXPECT_EQ(before + kShellStartFailed, view_.log) << "the failure lines, and nothing more";
        const std::vector<Call> got = waitForCalls(calls(), 1);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(opener.string(), got[0].program);
        EXPECT_EQ(std::vector<std::string>{c.page}, got[0].args) << "the address as one argument";
    }

    // A stored location that starts is Chrome still: the opener gets nothing.
    const fs::path stored = installFakeBrowser("stored");
    launcher_.myChromeLocation = stored.string();
    for (auto handler :
         {&ChromeLauncher::chromeLaunchButton_Click, &ChromeLauncher::linkLabel1_LinkClicked}) {
        clearCalls(calls());
        (launcher_.*handler)();
        const std::vector<Call> got = waitForCalls(calls(), 1);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(stored.string(), got[0].program);
    }
}

// The location is the program's path and the address its one argument: no
// part of the path is read as a separate word or as shell syntax.
TEST_F(LauncherTest, LocationWithBlanksQuotesAndShellCharactersStaysOnePath) {
    const char* dirs[] = {
        "Program Files/Google Chrome \"it's here\"",
        "x; touch pwned & echo $(id) `id` | cat > out #",
    };
    for (const char* dir : dirs) {
        SCOPED_TRACE(dir);
        clearCalls(calls());
        RecordingView view;
        ChromeLauncher launcher(view);
        const fs::path chrome = installFakeBrowser(dir);
        usePath(chrome.parent_path());

        launcher.locateChrome();
        ASSERT_EQ(chrome.string(), launcher.myChromeLocation);
        EXPECT_EQ(std::vector<std::string>{chrome.string()}, view.locationTexts);

        launcher.chromeLaunchButton_Click();  // through the shell start
        ASSERT_EQ(1u, waitForCalls(calls(), 1).size());
        useEmptyPath();
        launcher.chromeLaunchButton_Click();  // through the command-line start

        const std::vector<Call> got = waitForCalls(calls(), 2);
        ASSERT_EQ(2u, got.size());
        for (const Call& call : got) {
            EXPECT_EQ(chrome.string(), call.program);
            EXPECT_EQ(std::vector<std::string>{kStartPage}, call.args);
        }
        EXPECT_EQ(kAtLoad + "\r\nChrome Location: " + chrome.string() +
                      "\r\nlaunched Chrome via .NET" + kShellStartFailed,
                  view.log);
    }
}

}  // namespace

namespace {

// A browser that ends at once with a failure (as Chrome does for root) is
// named in one line at the watcher's next tick, with what to do as root; one
// that ends well (a running Chrome took the page) or runs on is not.
TEST_F(LauncherTest, ABrowserThatEndsAtOnceFailingIsNamedInOneLine) {
    const std::string advice =
        browser::runsAsRoot()
            ? " Chrome does not run for the superuser (root): run Quorvel as a normal user."
            : "";
    const struct {
        const char* script;
        std::string logged;
    } cases[] = {
        {"exit 1", "\r\nChrome ended right after its start (exit status 1)." + advice},
        {"kill -KILL $$", "\r\nChrome ended right after its start (signal 9)." + advice},
        {"exit 0", ""},
        // Its output elsewhere: it outlives the test, which must not wait for it.
        {"exec /bin/sleep 10 </dev/null >/dev/null 2>&1", ""},
    };
    usePath(tmp_.dir("bin"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        writeExecutable(tmp_.dir("bin") / "google-chrome",
                        std::string("#!/bin/sh\n") + c.script + "\n");
        launcher_.watcherTick(0);
        const std::string before = view_.log;
        launcher_.chromeLaunchButton_Click();
        EXPECT_EQ(before + "\r\nlaunched Chrome via .NET", view_.log);
        // Until the watch has decided (at most a few seconds for one that runs on).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (launcher_.browsersWatched() > 0 && std::chrono::steady_clock::now() < deadline) {
            launcher_.checkStartedBrowsers();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(launcher_.browsersWatched(), 0u);
        launcher_.watcherTick(0);
        EXPECT_EQ(before + "\r\nlaunched Chrome via .NET" + c.logged, view_.log);
    }
}

}  // namespace
