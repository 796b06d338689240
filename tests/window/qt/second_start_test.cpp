// One window per pair of ports on Linux: the claim itself (a second claim on
// the name finds the first and is answered; other names and a released
// claim are free), and the real program on an Xvfb display started twice.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "window/qt/copy_claim.h"

namespace {

std::string uniqueName(const char* what) {
    return std::string("quorvel-test-") + what + '-' + std::to_string(::getpid());
}

TEST(CopyClaim, ASecondClaimFindsTheFirstAndIsAnsweredOtherNamesAndReleasedOnesAreFree) {
    const std::string name = uniqueName("pair");
    auto first = std::make_unique<CopyClaim>(name);
    ASSERT_TRUE(first->held());
    EXPECT_FALSE(first->heldByAnother());

    CopyClaim other(uniqueName("other"));
    EXPECT_TRUE(other.held());

    CopyClaim second(name);
    EXPECT_FALSE(second.held());
    ASSERT_TRUE(second.heldByAnother());
    // The holder answers on its own thread, as its window's loop would.
    std::thread holder([&first] {
        pollfd p{first->requestSocket(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30000), 1);
        EXPECT_TRUE(first->takeRequests());
    });
    EXPECT_TRUE(second.askToShow(std::chrono::seconds(30)));
    holder.join();
    // Nothing else was waiting.
    EXPECT_FALSE(first->takeRequests());

    first.reset();
    CopyClaim again(name);
    EXPECT_TRUE(again.held());
}

TEST(CopyClaim, AHolderThatNeverAnswersIsGivenUpAfterTheWait) {
    const std::string name = uniqueName("silent");
    CopyClaim first(name);
    ASSERT_TRUE(first.held());
    CopyClaim second(name);
    ASSERT_TRUE(second.heldByAnother());
    EXPECT_FALSE(second.askToShow(std::chrono::milliseconds(50)));
}

// Runs a shell script under xvfb-run; its output and exit status.
int underXvfb(const std::string& script, std::string* output) {
    const std::string command = "xvfb-run -a sh -c '" + script + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) *output += buf;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SecondStart, OnTheSamePortsBringsTheFirstForwardAndEndsOnOtherPortsRunsBeside) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run (xvfb) is not installed";
    // Manual mode: nothing is opened, so no port is taken from another test.
    // Ports of this test's own, so a user's copy is never met.
    const int ws = 40000 + ::getpid() % 10000, tuio = ws + 1;
    const std::string program = QUORVEL_PROGRAM;
    const std::string ports =
        " --manual --ws-port " + std::to_string(ws) + " --tuio-port " + std::to_string(tuio);
    const std::string out = "/tmp/quorvel-second-start-" + std::to_string(::getpid());
    // The first copy's log on its standard output; each step waits for the
    // line it needs (bounded), never for a time.
    const std::string script =
        "unset QT_QPA_PLATFORM; "
        // Under AddressSanitizer: libxkbcommon, which Qt's X11 platform loads,
        // reads past a string's end in a way strict string checks flag, and
        // libdbus, which it loads too, keeps a buffer to the end. The
        // window's own leaks are looked for on the offscreen platform.
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0\"; "
        "export ASAN_OPTIONS; " +
        program + ports + " --log-stdout >" + out +
        " 2>&1 & first=$!; "
        "n=0; until grep -q \"main form loaded\" " +
        out + "; do n=$((n+1)); [ $n -gt 600 ] && exit 90; sleep 0.1; done; " + program + ports +
        "; echo \"second=$?\"; "
        "n=0; until grep -q \"started again\" " +
        out + "; do n=$((n+1)); [ $n -gt 600 ] && exit 91; sleep 0.1; done; " + program +
        " --manual --ws-port " + std::to_string(ws + 2) + " --tuio-port " + std::to_string(tuio) +
        " --log-stdout >" + out +
        ".other 2>&1 & other=$!; "
        "n=0; until grep -q \"main form loaded\" " +
        out +
        ".other; do n=$((n+1)); [ $n -gt 600 ] && exit 92; sleep 0.1; done; "
        "kill $other; wait $other; echo \"other=$?\"; kill $first; wait $first; "
        "echo \"first=$?\"; cat " +
        out + "; rm -f " + out + " " + out + ".other";
    std::string output;
    EXPECT_EQ(underXvfb(script, &output), 0) << output;
    EXPECT_NE(output.find("quorvel: Quorvel already runs on the ports " + std::to_string(ws) +
                          " (WebSocket) and " + std::to_string(tuio) +
                          " (TUIO): its window is brought to the front.\nsecond=0"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\nQuorvel was started again on these ports: this window is brought "
                          "to the front.\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("other=0"), std::string::npos) << output;
    EXPECT_NE(output.find("first=0"), std::string::npos) << output;
}

}  // namespace
