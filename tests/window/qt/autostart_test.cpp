// The start at login on Linux: the user's autostart entry written whole,
// with the program's own path, --minimized and the ports given, hidden
// again when switched off; a folder that cannot be made is reported.
#include "window/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs autostart::apply against a throwaway configuration folder and reads back the desktop entry
// it leaves. The first test points XDG_CONFIG_HOME into a fresh temporary directory, then goes
// through on, off and failure in that order, since switching off acts on the entry written before.
// The second test checks the argument list alone, without touching the disk.
std::string read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(Autostart, OnWritesTheUsersEntryOffHidesItAndAFailureSaysWhy) {
    char dir[] = "/tmp/quorvel-autostart-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    // Nothing creates this folder beforehand, so apply has to make it and the autostart folder
    // below it. The blank in its name also tests a path with spaces.
    const std::string config = std::string(dir) + "/config home";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string entry = config + "/autostart/quorvel.desktop";

    CommandLine options;
    options.autostart = true;
    options.wsPort = 4334;
    std::string line;
    EXPECT_EQ(autostart::apply(options, autostart::set, line), 0);
    EXPECT_EQ(line, "quorvel: Quorvel now starts at each login of this user, minimised.");
    char self[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the one byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string on = read(entry);
    EXPECT_NE(on.find("\nExec=" + std::string(self) + " --minimized --ws-port 4334\n"),
              std::string::npos)
        << on;
    EXPECT_EQ(on.find("Hidden"), std::string::npos) << on;

    options.autostart = false;
    EXPECT_EQ(autostart::apply(options, autostart::set, line), 0);
    EXPECT_EQ(line, "quorvel: Quorvel no longer starts at login.");
    const std::string off = read(entry);
    EXPECT_NE(off.find("\nHidden=true\n"), std::string::npos) << off;

    // A file where the folder should be.
    const std::string blocked = std::string(dir) + "/blocked";
    // The temporary stream closes at the end of this statement, so the file exists before apply
    // runs.
    std::ofstream(blocked) << "x";
    ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    options.autostart = true;
    EXPECT_EQ(autostart::apply(options, autostart::set, line), autostart::kNotChangedExit);
    // rfind from position 0 tests for a prefix, which leaves the reason after the bracket open.
    EXPECT_EQ(line.rfind("quorvel: the start at login could not be switched on: " + blocked +
                             "/autostart cannot be made (",
                         0),
              0u)
        << line;
    ::unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

TEST(Autostart, TheEntryStartsTheProgramMinimisedOnThePortsGivenWithIt) {
    CommandLine options;
    EXPECT_EQ(autostart::argumentsFor(options), std::vector<std::string>{"--minimized"});
    // A port appears once it is set, --ws-port before --tuio-port.
    options.wsPort = 4334;
    options.tuioPort = 4333;
    EXPECT_EQ(
        autostart::argumentsFor(options),
        (std::vector<std::string>{"--minimized", "--ws-port", "4334", "--tuio-port", "4333"}));
}

}  // namespace
