// Helpers for the launcher tests: a per-test directory, fake browsers that
// record how they were started, a PATH of the test's choosing, and a view that
// records what the launcher shows.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window/chrome_launcher.h"

namespace launcher_test {

namespace fs = std::filesystem;

// A fresh directory for one test, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-launcher-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    // A subdirectory (created with its parents) below this one.
    fs::path dir(const std::string& relative) const {
        fs::path p = path_ / relative;
        fs::create_directories(p);
        return p;
    }

  private:
    fs::path path_;
};

inline void writeExecutable(const fs::path& file, const std::string& text, mode_t mode = 0755) {
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
}

// Quotes a text for /bin/sh as one word.
inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// One start of a fake browser: the path it was started as and its arguments.
struct Call {
    std::string program;
    std::vector<std::string> args;
};

// Writes a fake browser at file. Name it as one of the wrappers on PATH
// (google-chrome...), never chrome or chromium: while it runs it would be
// counted as a browser process by the tests that count them. It runs with whatever PATH the test
// has set, so it names the one program it needs by its full path. Each start writes one record into
// calls (the program's path, then each argument, all NUL-terminated), moved into place whole so
// that a reader never sees half of it.
inline void writeFakeBrowser(const fs::path& file, const fs::path& calls) {
    fs::create_directories(calls);
    const std::string dir = shellQuoted(calls.string());
    writeExecutable(file,
                    "#!/bin/sh\n"
                    "tmp=" +
                        dir +
                        "/.partial.$$\n"
                        "{ printf '%s\\0' \"$0\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; "
                        "} > \"$tmp\"\n"
                        "/bin/mv \"$tmp\" " +
                        dir + "/call.$$\n");
}

// Forgets the starts recorded so far.
inline void clearCalls(const fs::path& calls) {
    fs::remove_all(calls);
    fs::create_directories(calls);
}

inline std::vector<Call> readCalls(const fs::path& calls) {
    std::vector<Call> out;
    if (!fs::exists(calls)) return out;
    for (const auto& entry : fs::directory_iterator(calls)) {
        if (entry.path().filename().string().rfind("call.", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1) {
            fields.push_back(all.substr(start, nul - start));
        }
        Call call;
        if (!fields.empty()) {
            call.program = fields.front();
            call.args.assign(fields.begin() + 1, fields.end());
        }
        out.push_back(call);
    }
    return out;
}

// Waits (bounded) until the fake browsers have recorded `count` starts, and
// returns what they recorded by then.
inline std::vector<Call> waitForCalls(const fs::path& calls, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Call> got = readCalls(calls);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = readCalls(calls);
    }
    return got;
}

// Sets PATH for the rest of the test and puts the old one back afterwards.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& path) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        set(path);
    }
    ~ScopedPath() {
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    void set(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

  private:
    std::optional<std::string> old_;
};

// The window side of the launcher. The log starts as the window's does when
// the load handler reaches the launcher's steps.
class RecordingView : public ChromeLauncherView {
  public:
    static constexpr const char* kLogAtLoad = "program initializing...\r\nmain form loaded";

    void appendLogText(const std::string& text) override { log += text; }
    void setLaunchButtonEnabled(bool enabled) override { buttonStates.push_back(enabled); }
    void setChromeLocationText(const std::string& path) override { locationTexts.push_back(path); }

    std::string log = kLogAtLoad;
    std::vector<bool> buttonStates;
    std::vector<std::string> locationTexts;
};

}  // namespace launcher_test
