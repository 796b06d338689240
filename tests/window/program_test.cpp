// The real program, started as a user starts it on a machine without a
// display (Qt's offscreen platform), in a network namespace of its own so it
// can use its fixed ports 3333 and 3334 without meeting a running copy or
// another test. It must listen in automatic mode and end cleanly with exit
// code 0 when asked to close, also while touches stream in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool namespacesAvailable(std::string* why) {
    if (::geteuid() != 0) {
        *why = "a private network namespace (unshare -n) needs root";
        return false;
    }
    if (std::system("unshare -n true >/dev/null 2>&1") != 0) {
        *why = "unshare -n is not permitted here";
        return false;
    }
    return true;
}

// Runs the probe inside a fresh namespace with loopback up; its output and exit code.
int runProbe(const char* mode, std::string* output) {
    const std::string command =
        std::string("unshare -n sh -c 'ip link set lo up && exec \"$0\" \"$1\" \"$2\"' ") +
        PROBE_PROGRAM + " " + QUORVEL_PROGRAM + " " + mode + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) *output += buf;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Program, ListensOn3334InAutomaticModeAndEndsWithCodeZeroOnSigterm) {
    std::string why;
    if (!namespacesAvailable(&why)) GTEST_SKIP() << why;
    std::string output;
    EXPECT_EQ(runProbe("idle", &output), 0) << output;
    EXPECT_NE(output.find("listening on 3334"), std::string::npos) << output;
    EXPECT_NE(output.find("exit code 0"), std::string::npos) << output;
}

TEST(Program, EndsWithCodeZeroOnSigtermWhileTouchesStreamToTheBrowser) {
    std::string why;
    if (!namespacesAvailable(&why)) GTEST_SKIP() << why;
    std::string output;
    EXPECT_EQ(runProbe("streaming", &output), 0) << output;
    EXPECT_NE(output.find("touch events flowing"), std::string::npos) << output;
    EXPECT_NE(output.find("exit code 0"), std::string::npos) << output;
}
