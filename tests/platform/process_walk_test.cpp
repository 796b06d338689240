// The process count behind the browser watcher: the same counts as reading
// every process's name on every walk, although a walk reads nothing of the
// kernel threads it has met before. On a tree laid out like /proc (where a
// test can make what the real one only shows now and then: a process ID
// taken again, a kernel thread), and on the real /proc with processes of the
// test's own that rename themselves and end.
#include "platform/posix/process_walk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::browser::ProcessWalk;

constexpr unsigned long kKernelThread = 0x00200000;  // PF_KTHREAD

// A directory laid out like /proc: PID/comm and PID/stat for each process.
class FakeProc {
  public:
    FakeProc() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-proc-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
        fs::create_directory(root_ / "self");  // entries that are no process
        std::ofstream(root_ / "uptime") << "1.0 1.0\n";
    }
    ~FakeProc() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string root() const { return root_.string(); }

    // Writes (or rewrites, as an exec or a rename would) the process's files.
    void set(long pid, const std::string& name, char state = 'S', unsigned long flags = 0) {
        const fs::path dir = root_ / std::to_string(pid);
        fs::create_directories(dir);
        write(dir, pid, name, state, flags);
    }
    // The process ID taken by a new process: a new entry in the old one's
    // place (made before the old one goes, so it cannot get its inode).
    void replace(long pid, const std::string& name, unsigned long flags = 0) {
        const fs::path dir = root_ / std::to_string(pid), fresh = root_ / "fresh";
        fs::create_directory(fresh);
        write(fresh, pid, name, 'S', flags);
        fs::rename(dir, root_ / "old");
        fs::rename(fresh, dir);
        fs::remove_all(root_ / "old");
    }

  private:
    static void write(const fs::path& dir, long pid, const std::string& name, char state,
                      unsigned long flags) {
        std::ofstream(dir / "comm") << name << "\n";
        std::ofstream(dir / "stat") << pid << " (" << name << ") " << state << " 1 1 1 0 -1 "
                                    << flags << " 0 0 0 0 1 2 0 0 20 0 1 0 100 0 0\n";
    }
    fs::path root_;
};

TEST(ProcessWalk, CountsRunningUserProcessesByName) {
    FakeProc proc;
    const struct {
        long pid;
        const char* name;
        char state;
        unsigned long flags;
    } processes[] = {
        {1, "systemd", 'S', 0},
        {2, "kthreadd", 'S', kKernelThread},
        {10, "chrome", 'S', 0},
        {11, "chrome", 'R', 0x400100},
        {12, "chromium", 'S', 0},
        {13, "chrome", 'Z', 0},    // ended, not reaped
        {14, "chromium", 'X', 0},  // dead
        {15, "google-chrome", 'S', 0},
        {16, "chromedriver", 'S', 0},
        {17, "Chrome", 'S', 0},
        {18, "xchrome", 'S', 0},
        {19, "a) (chrome", 'S', 0},  // the name runs to the last parenthesis
        {20, "chrome", 'I', kKernelThread},
    };
    for (const auto& p : processes) proc.set(p.pid, p.name, p.state, p.flags);

    ProcessWalk walk(proc.root());
    // The first walk reads every process anew, the later ones what they
    // kept: the same counts.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("walk " + std::to_string(i + 1));
        EXPECT_EQ(3, walk.count("chrome"));
        EXPECT_EQ(1, walk.count("chromium"));
        EXPECT_EQ(1, walk.count("a) (chrome"));
        EXPECT_EQ(1, walk.count("systemd"));
        EXPECT_EQ(0, walk.count("kthreadd")) << "a kernel thread is never a browser";
        EXPECT_EQ(0, walk.count("chrom"));
    }
    EXPECT_EQ(0, walk.count(nullptr));
    EXPECT_EQ(0, ProcessWalk((fs::path(proc.root()) / "none").string()).count("chrome"));
}

TEST(ProcessWalk, EachWalkSeesNamesAndEndsThatChanged) {
    FakeProc proc;
    proc.set(100, "kworker/0:1", 'I', kKernelThread);
    proc.set(200, "google-chrome");
    ProcessWalk walk(proc.root());
    ASSERT_EQ(0, walk.count("chrome"));

    // The wrapper script execs the browser in its own process.
    proc.set(200, "chrome");
    EXPECT_EQ(1, walk.count("chrome"));
    // The kernel thread's process ID, taken again by a browser.
    proc.replace(100, "chrome");
    EXPECT_EQ(2, walk.count("chrome"));
    proc.set(200, "chrome", 'Z');
    EXPECT_EQ(1, walk.count("chrome"));
    fs::remove_all(fs::path(proc.root()) / "200");
    EXPECT_EQ(1, walk.count("chrome"));
    // And a browser's process ID taken by a kernel thread.
    proc.replace(100, "chrome", kKernelThread);
    EXPECT_EQ(0, walk.count("chrome"));
}

// Processes of this test on the real /proc. Each one waits, named as the
// test is, until told to take a name; each dies with the test.
class OwnProcesses : public ::testing::Test {
  protected:
    ~OwnProcesses() override {
        for (const Child& c : children_) {
            ::kill(c.pid, SIGKILL);
            while (::waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            ::close(c.tell);
        }
    }
    // A name no other process has: at most 15 bytes, as the kernel keeps.
    static std::string uniqueName() { return "q) (w" + std::to_string(::getpid()); }

    std::size_t start() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) ADD_FAILURE() << "pipe failed";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(pipeFds[1]);
            char name[16] = {};
            ssize_t n;
            while ((n = ::read(pipeFds[0], name, sizeof name - 1)) < 0 && errno == EINTR) {
            }
            if (n > 0) ::prctl(PR_SET_NAME, name);
            for (;;) ::pause();
        }
        ::close(pipeFds[0]);
        children_.push_back({pid, pipeFds[1]});
        return children_.size() - 1;
    }
    void rename(std::size_t child, const std::string& name) {
        const Child& c = children_[child];
        ASSERT_EQ(ssize_t(name.size()), ::write(c.tell, name.data(), name.size()));
        const std::string comm = "/proc/" + std::to_string(c.pid) + "/comm";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (std::string got; std::chrono::steady_clock::now() < deadline;) {
            std::ifstream in(comm);
            if (std::getline(in, got) && got == name) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "process " << c.pid << " never took the name " << name;
    }
    // Ends it without reaping it: it stays in /proc as a zombie.
    void endUnreaped(std::size_t child) {
        const pid_t pid = children_[child].pid;
        ASSERT_EQ(0, ::kill(pid, SIGKILL));
        siginfo_t info{};
        ASSERT_EQ(0, ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT));
    }

  private:
    struct Child {
        pid_t pid;
        int tell;
    };
    std::vector<Child> children_;
};

TEST_F(OwnProcesses, CountsTheRealListAsItChanges) {
    const std::string name = uniqueName();
    ASSERT_LE(name.size(), 15u);
    ProcessWalk walk;
    const std::size_t first = start(), second = start();
    start();
    EXPECT_EQ(0, walk.count(name.c_str()));

    // Met already by the walk before, then renamed.
    rename(first, name);
    rename(second, name);
    EXPECT_EQ(2, walk.count(name.c_str()));
    // New since the walk before, renamed already.
    rename(start(), name);
    EXPECT_EQ(3, walk.count(name.c_str()));
    EXPECT_EQ(3, walk.count(name.c_str()));

    endUnreaped(first);
    EXPECT_EQ(2, walk.count(name.c_str()));
    // The real list has kernel threads; once met, they stay uncounted.
    EXPECT_EQ(0, walk.count("kthreadd"));
    EXPECT_EQ(0, walk.count("kthreadd"));
}

}  // namespace
