// The log file's writing side on a real file in a scratch folder: it appends
// to what is there, rotates to PATH.1 ... PATH.keep at its size, only ever
// between whole lines, and refuses what is no regular file. The same on
// Windows (under Wine) and Linux.
#include "platform/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::log_file::RotatingFile;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("quorvel-log-file-test-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const char* name = "quorvel.log") const { return (folder_ / name).u8string(); }
    fs::path folder_;
};

TEST_F(LogFile, AppendsToWhatIsThereAndRotatesBetweenWholeLines) {
    {
        std::ofstream(path(), std::ios::binary) << "yesterday\n";
        std::ofstream(path("quorvel.log.2"), std::ios::binary) << "the oldest\n";
    }
    std::string error;
    // 40 bytes a file, two older ones kept.
    std::unique_ptr<RotatingFile> file = RotatingFile::open(path(), error, 40, 2);
    ASSERT_TRUE(file) << error;
    std::string all;
    for (int i = 0; i < 12; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the log\n";  // 17 or 18
        ASSERT_TRUE(file->write(line.data(), line.size()));
        all += line;
    }
    file.reset();
    const std::string now = readAll(path()), one = readAll(path("quorvel.log.1")),
                      two = readAll(path("quorvel.log.2"));
    EXPECT_FALSE(fs::exists(folder_ / "quorvel.log.3"));
    // Each file ends in a whole line and holds no more than 40 bytes; the
    // three together are the newest lines in order.
    for (const std::string* f : {&now, &one, &two}) {
        EXPECT_LE(f->size(), 40u);
        ASSERT_FALSE(f->empty());
        EXPECT_EQ(f->back(), '\n');
    }
    const std::string last = "line 11 of the log\n";
    ASSERT_GE(now.size(), last.size());
    EXPECT_EQ(now.substr(now.size() - last.size()), last);
    const std::string kept = two + one + now;
    EXPECT_EQ(all.substr(all.size() - kept.size()), kept);
    EXPECT_EQ(kept.find("the oldest"), std::string::npos);
    EXPECT_EQ(kept.find("yesterday"), std::string::npos);
}

TEST_F(LogFile, TheFirstLinesGoBehindYesterdays) {
    std::ofstream(path(), std::ios::binary) << "yesterday\n";
    std::string error;
    std::unique_ptr<RotatingFile> file = RotatingFile::open(path(), error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->write("today\n", 6));
    file.reset();
    EXPECT_EQ(readAll(path()), "yesterday\ntoday\n");
    EXPECT_FALSE(fs::exists(folder_ / "quorvel.log.1"));
}

TEST_F(LogFile, WhatIsNoFileIsRefusedWithItsReason) {
    std::string error;
    EXPECT_FALSE(RotatingFile::open(folder_.u8string(), error));
    EXPECT_NE(error.find("it is a folder, not a regular file"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(RotatingFile::open(path("no-such-folder/quorvel.log"), error));
    EXPECT_NE(error.find("cannot be opened: "), std::string::npos) << error;
    EXPECT_EQ(platform::file_kind::kindOf(folder_.u8string()), platform::file_kind::Kind::folder);
    EXPECT_EQ(platform::file_kind::kindOf(path("none")), platform::file_kind::Kind::missing);
}

}  // namespace
