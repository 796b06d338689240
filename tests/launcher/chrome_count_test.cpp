// Counting the browser's processes, the load steps and the watcher, with real
// processes that carry the browser's names (copies of sleep by another name).
//
// The machine may run browsers of its own at any moment (another test's
// headless Chromium, a user's Chrome), so the counts are taken from a folder
// laid out as /proc that holds the test's own processes alone: each is a link
// to the process's real entry in /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "launcher_test_support.h"
#include "platform/browser.h"
#include "window/chrome_launcher.h"

namespace browser = platform::browser;
using namespace launcher_test;

namespace {

const std::string kAtLoad = RecordingView::kLogAtLoad;

std::string countLine(int n) {
    return "\r\nDetected " + std::to_string(n) + " instances of Chrome running.";
}

// Starts and ends processes by name. Each one dies with the test process, so a
// failed test leaves no stray "chrome" behind to disturb the next one.
class NamedProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        // What /proc holds beside the processes: none of it is counted.
        fs::create_directory_symlink("/proc/self", procs_.path() / "self");
        fs::create_directory(procs_.path() / "sys");
        browser::setProcessFolderForTesting(procs_.path().string());
    }
    void TearDown() override { browser::setProcessFolderForTesting(""); }
    ~NamedProcesses() override {
        for (pid_t pid : pids_) stop(pid);
    }

    pid_t start(const std::string& name) {
        const fs::path program = tmp_.path() / name;
        if (!fs::exists(program)) fs::create_symlink("/bin/sleep", program);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid > 0) {
            pids_.push_back(pid);
            waitUntilNamed(pid, name);
            const std::string number = std::to_string(pid);
            fs::create_directory_symlink("/proc/" + number, procs_.path() / number);
        }
        return pid;
    }
    void startMany(const std::string& name, int n) {
        for (int i = 0; i < n; ++i) start(name);
    }
    // Kills and reaps the process: it is gone from /proc afterwards, and
    // from the test's folder (its number may come to another process).
    void stop(pid_t pid) {
        if (::kill(pid, SIGKILL) == 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        std::error_code ignored;
        fs::remove(procs_.path() / std::to_string(pid), ignored);
    }
    void stopAll() {
        for (pid_t pid : pids_) stop(pid);
        pids_.clear();
    }

    TempDir tmp_;
    TempDir procs_;  // the test's own processes, as /proc shows them
    std::vector<pid_t> pids_;

  private:
    // fork returns before the child has run exec; its name is the test's until then.
    static void waitUntilNamed(pid_t pid, const std::string& name) {
        const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(comm);
            std::string got;
            if (std::getline(in, got) && got == name) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "process " << pid << " never took the name " << name;
    }
};

TEST_F(NamedProcesses, CountsTheProcessesOfChromeAndChromium) {
    startMany("chrome", 3);
    startMany("chromium", 2);
    // Names that only resemble the browser's.
    for (const char* other : {"google-chrome", "chromedriver", "chrome_crashpad", "xchrome"}) {
        start(other);
    }

    EXPECT_EQ(5, browser::countProcessesNamed("chrome"));
}

TEST_F(NamedProcesses, EndedProcessesAreNotCounted) {
    const pid_t ended = start("chrome");
    start("chrome");
    ASSERT_EQ(0, ::kill(ended, SIGKILL));
    // Wait for its end without reaping it: it stays in /proc as a zombie.
    siginfo_t info{};
    ASSERT_EQ(0, ::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT));

    EXPECT_EQ(1, browser::countProcessesNamed("chrome"));
}

TEST_F(NamedProcesses, WithoutATestsFolderTheSystemsListIsRead) {
    startMany("chromium", 2);
    browser::setProcessFolderForTesting("");
    // Whatever else runs may add to the count, never take from it.
    EXPECT_GE(browser::countProcessesNamed("chrome"), 2);
}

TEST_F(NamedProcesses, LoadStepsWithNoBrowserRunning) {
    const struct {
        const char* title;
        bool installed;
    } cases[] = {{"browser installed", true}, {"browser not installed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir bin;
        const fs::path chrome = bin.path() / "google-chrome";
        if (c.installed) writeExecutable(chrome, "#!/bin/sh\n");
        ScopedPath path(bin.path().string());
        RecordingView view;
        ChromeLauncher launcher(view);

        launcher.locateChrome();
        launcher.countAtLoad();

        const std::string located = c.installed ? "\r\nChrome Location: " + chrome.string()
                                                : "COULD NOT FINE CHROME IN THE SYSTEM REGISTRY";
        EXPECT_EQ(kAtLoad + located + countLine(0), view.log);
        EXPECT_EQ(0, launcher.myChromeInstances);
        EXPECT_EQ(std::vector<bool>{true}, view.buttonStates);
    }
}

TEST_F(NamedProcesses, WatcherLogsOnlyChangesAndAlwaysEnablesTheButton) {
    startMany("chrome", 5);
    RecordingView view;
    ChromeLauncher launcher(view);
    EXPECT_EQ(999, launcher.myChromeInstances);

    launcher.countAtLoad();
    EXPECT_EQ(kAtLoad + countLine(5), view.log);
    EXPECT_EQ(5, launcher.myChromeInstances);
    EXPECT_EQ(std::vector<bool>{false}, view.buttonStates) << "disabled while Chrome runs";

    launcher.watcherTick();
    launcher.watcherTick();
    EXPECT_EQ(kAtLoad + countLine(5), view.log) << "an unchanged count is not logged";
    EXPECT_EQ((std::vector<bool>{false, true, true}), view.buttonStates);

    stopAll();
    launcher.watcherTick();
    launcher.watcherTick();
    startMany("chrome", 5);
    launcher.watcherTick();

    EXPECT_EQ(kAtLoad + countLine(5) + countLine(0) + countLine(5), view.log);
    EXPECT_EQ(5, launcher.myChromeInstances);
    EXPECT_EQ((std::vector<bool>{false, true, true, true, true, true}), view.buttonStates);
}

}  // namespace
