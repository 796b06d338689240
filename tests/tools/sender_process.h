// The TUIO sender as a real process: run to its end with input on standard
// input, or started in the background, watched through its output, and
// stopped with a signal.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace toolstest {

struct Result {
    int code = -1;  // exit status, or -1 when a signal ended it
    std::string out, err;
};

// The sender started with args; its standard output and error are kept as
// they come. `beforeExec` runs in the child, e.g. to set a resource limit.
class SenderProcess {
  public:
    explicit SenderProcess(const std::vector<std::string>& args, const std::string& input = "",
                           const std::function<void()>& beforeExec = {}) {
        int inPipe[2], outPipe[2], errPipe[2];
        if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(inPipe[0], 0);
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
                close(fd);
            if (beforeExec) beforeExec();
            std::vector<char*> argv{const_cast<char*>(QUORVEL_TUIO_SEND)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(inPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        // A sender that refuses its arguments ends without reading its
        // input: the write then fails with EPIPE, which must not end the
        // test with SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        if (!input.empty() && write(inPipe[1], input.data(), input.size()) < 0) {
        }
        close(inPipe[1]);
        reader_ = std::thread([this, out = outPipe[0], err = errPipe[0]] { readAll(out, err); });
    }

    ~SenderProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            wait();
        }
        if (reader_.joinable()) reader_.join();
    }

    void signal(int sig) const { kill(pid_, sig); }

    // Waits until the output so far passes test, at most `ms`; false if not.
    bool waitOutput(const std::function<bool(const std::string& out, const std::string& err)>& test,
                    int ms = 20000) {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return test(out_, err_) || closed_;
        }) && test(out_, err_);
    }
    bool waitErr(const std::string& part, int ms = 20000) {
        return waitOutput(
            [&](const std::string&, const std::string& err) {
                return err.find(part) != std::string::npos;
            },
            ms);
    }

    // Waits for the process to end and its output to close.
    Result wait() {
        int status = 0;
        if (!reaped_) waitpid(pid_, &status, 0);
        reaped_ = true;
        if (reader_.joinable()) reader_.join();
        std::lock_guard<std::mutex> lock(m_);
        result_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result_.out = out_;
        result_.err = err_;
        return result_;
    }

  private:
    void readAll(int out, int err) {
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        int open = 2;
        while (open > 0 && poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                std::lock_guard<std::mutex> lock(m_);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
                }
                changed_.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable changed_;
    std::string out_, err_;
    bool closed_ = false;
    Result result_;
};

// Runs the sender with args and input on its standard input; waits for it.
inline Result runSender(const std::vector<std::string>& args, const std::string& input = "") {
    return SenderProcess(args, input).wait();
}

}  // namespace toolstest
