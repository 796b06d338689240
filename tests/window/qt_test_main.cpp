// main for the window tests: one QApplication for the test process.
//
// Test discovery runs the binary with --gtest_list_tests at build time, where
// no platform is set; nothing Qt is started then.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> application;
    if (!listing) application = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
