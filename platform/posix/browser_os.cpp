// The browser layer's Linux part: Chrome found on PATH (platform/browser.h
// says how), the process list from /proc (platform/posix/process_walk.h), and
// programs started with a double fork and exec.

#include "platform/browser_os.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/browser.h"
#include "platform/posix/process_walk.h"

namespace platform::browser {

namespace {

// The executables that are Chrome here, most preferred first.
constexpr const char* kChromeExecutables[] = {"google-chrome", "google-chrome-stable", "chromium",
                                              "chromium-browser"};

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Searches PATH the way the shell would. Only absolute PATH entries are
// searched: the launcher keeps the full path it is given, which must name
// the same file whatever the working directory is when it is used.
std::optional<std::string> findOnPath(const char* name) {
    const char* pathVar = std::getenv("PATH");
    if (pathVar == nullptr) return std::nullopt;
    const std::string path = pathVar;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        if (dir.back() != '/') dir += '/';
        std::string candidate = dir + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> findChromeOnPath() {
    for (const char* name : kChromeExecutables) {
        if (std::optional<std::string> found = findOnPath(name)) return found;
    }
    return std::nullopt;
}

// Where the process list is read: /proc, or the folder a test gave.
std::string& processFolder() {
    static std::string folder = "/proc";
    return folder;
}

void writeErrorAndExit(int fd, int error, int status) {
    ssize_t ignored = ::write(fd, &error, sizeof error);
    (void)ignored;
    ::_exit(status);
}

// In the started program: every descriptor beyond stdio is closed when exec
// succeeds. The launcher's own sockets are close-on-exec already, but not every
// library opens its descriptors that way (oscpack's UDP socket does not), and a
// browser that kept the TUIO port would block the next start of this program.
// Runs between fork and exec, so it only makes async-signal-safe calls.
void markInheritedDescriptorsCloseOnExec(long maxFd) {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (long fd = 3; fd < maxFd; ++fd) {
        int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace

namespace os {

const int kInvalidArgument = EINVAL;

ChromeLocation findInstalledChrome() {
    ChromeLocation location;
    if (std::optional<std::string> found = findChromeOnPath()) {
        location.outcome = ChromeLocation::found;
        location.path = *found;
    }
    return location;
}

// The freedesktop opener hands the address to the browser the user chose.
int openWebAddress(const char* address) {
    const std::optional<std::string> opener = findOnPath("xdg-open");
    if (!opener) return ENOENT;
    return startDetached(opener->c_str(), address);
}

int openFolderPath(const char* path) {
    const std::optional<std::string> opener = findOnPath("xdg-open");
    if (!opener) return ENOENT;
    return startDetached(opener->c_str(), path);
}

}  // namespace os

int32_t countProcessesNamed(const char* wanted) {
    // The processes of a test's own folder, when it gave one.
    if (processFolder() != "/proc") return ProcessWalk(processFolder()).count(wanted);
    // One walk for the program's life, which remembers the kernel threads
    // from one count to the next; never destroyed, so a count on another
    // thread while the program exits finds it still there.
    static ProcessWalk& walk = *new ProcessWalk();
    return walk.count(wanted);
}

void setProcessFolderForTesting(const std::string& folder) {
    processFolder() = folder.empty() ? "/proc" : folder;
}

int startChrome(const char* address, StartWatch* watch) {
    if (address == nullptr) return EINVAL;
    const ChromeLocation chrome = findChrome();
    if (chrome.outcome != ChromeLocation::found) return ENOENT;
    return startDetached(chrome.path.c_str(), address, watch);
}

bool runsAsRoot() {
    return ::geteuid() == 0;
}

StartWatch::~StartWatch() {
    release();
}

StartWatch::StartWatch(StartWatch&& other) noexcept
    : watcher_(other.watcher_), report_(other.report_) {
    other.watcher_ = 0;
    other.report_ = -1;
}

StartWatch& StartWatch::operator=(StartWatch&& other) noexcept {
    if (this != &other) {
        release();
        watcher_ = other.watcher_;
        report_ = other.report_;
        other.watcher_ = 0;
        other.report_ = -1;
    }
    return *this;
}

void StartWatch::release() {
    if (report_ >= 0) ::close(report_);
    report_ = -1;
    if (watcher_ > 0) {
        // The watcher only waits; ended, it leaves the program to init.
        ::kill(static_cast<pid_t>(watcher_), SIGKILL);
        while (::waitpid(static_cast<pid_t>(watcher_), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    watcher_ = 0;
}

EarlyEnd StartWatch::check() {
    EarlyEnd end;
    if (!watching()) {
        end.outcome = EarlyEnd::stillRunning;
        return end;
    }
    int status = 0;
    ssize_t n;
    do {
        n = ::read(report_, &status, sizeof status);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return end;
    // The watcher has reported, or ended without a word: the program ran on.
    end.outcome = EarlyEnd::stillRunning;
    if (n == static_cast<ssize_t>(sizeof status)) {
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            end.outcome = EarlyEnd::exited;
            end.code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            end.outcome = EarlyEnd::signalled;
            end.code = WTERMSIG(status);
        }
    }
    ::close(report_);
    report_ = -1;
    // It ends right after its report.
    while (::waitpid(static_cast<pid_t>(watcher_), nullptr, 0) < 0 && errno == EINTR) {
    }
    watcher_ = 0;
    return end;
}

// Double fork: the intermediate child starts the program and ends at once, so
// the program is adopted by init (or the session's subreaper), which reaps it.
// This process waits only for the intermediate child, never for the browser,
// and no thread of its own is needed. A close-on-exec pipe tells whether exec
// succeeded: it closes without data on success, and carries errno on failure.
//
// Watched, the intermediate child stays for StartWatch::kSeconds: if the
// program ends in that time, it writes the program's wait status to a
// second pipe; either way it then ends, and the pipe closes. This process
// reads that pipe only when asked (StartWatch::check), never waiting.
int startDetached(const char* path, const char* argument, StartWatch* watch) {
    if (path == nullptr || argument == nullptr) return EINVAL;
    if (path[0] == '\0') return ENOENT;
    char* const argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
    const long maxFd = ::sysconf(_SC_OPEN_MAX) > 0 ? ::sysconf(_SC_OPEN_MAX) : 1024;

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    int early[2] = {-1, -1};
    if (watch != nullptr && ::pipe2(early, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    const auto closeEarly = [&early] {
        for (int& fd : early)
            if (fd >= 0) ::close(fd), fd = -1;
    };
    const pid_t middle = ::fork();
    if (middle < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        closeEarly();
        return error;
    }
    if (middle == 0) {
        const pid_t program = ::fork();
        if (program < 0) writeErrorAndExit(report[1], errno, 1);
        if (program == 0) {
            // The browser starts with nothing blocked and SIGPIPE at its default,
            // whatever this process has set for itself.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            markInheritedDescriptorsCloseOnExec(maxFd);
            ::execv(path, argv);
            writeErrorAndExit(report[1], errno, 127);
        }
        if (early[1] >= 0) {
            // Only calls that are safe after fork in a program with threads.
            ::close(report[1]);
            ::close(early[0]);
            const timespec step{0, 50 * 1000 * 1000};
            for (int i = 0; i < StartWatch::kSeconds * 20; ++i) {
                int status = 0;
                const pid_t ended = ::waitpid(program, &status, WNOHANG);
                if (ended == program) {
                    ssize_t ignored = ::write(early[1], &status, sizeof status);
                    (void)ignored;
                    break;
                }
                if (ended < 0 && errno != EINTR) break;
                ::nanosleep(&step, nullptr);
            }
        }
        ::_exit(0);
    }

    ::close(report[1]);
    if (early[1] >= 0) ::close(early[1]), early[1] = -1;
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    int readError = errno;
    ::close(report[0]);
    if (n == 0 && early[0] >= 0) {
        // Started: the intermediate child watches it, and is waited for
        // once it has said what it saw.
        const int flags = ::fcntl(early[0], F_GETFL);
        if (flags >= 0) ::fcntl(early[0], F_SETFL, flags | O_NONBLOCK);
        *watch = StartWatch();
        watch->watcher_ = middle;
        watch->report_ = early[0];
        return 0;
    }
    closeEarly();
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (n < 0) return readError;
    if (n == 0) return 0;  // closed by a successful exec
    if (n == static_cast<ssize_t>(sizeof childError) && childError != 0) return childError;
    return EIO;
}

}  // namespace platform::browser
