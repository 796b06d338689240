// The system's reasons as the log shows them, and what a failed bind means:
// each platform words its own reason, and both mean the same by a port that
// another socket holds.

#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/udp_receiver.h"
#include "test_socket.h"

namespace {

using platform::BindTrouble;

#ifdef _WIN32
constexpr int kInUse = WSAEADDRINUSE;
constexpr int kNotHere = WSAEADDRNOTAVAIL;
#else
constexpr int kInUse = EADDRINUSE;
constexpr int kNotHere = EADDRNOTAVAIL;
#endif

TEST(ErrorText, TheSystemsSentenceThenTheNumberOnOneLine) {
    for (int error : {kInUse, kNotHere, 123456}) {
        const std::string text = platform::errorText(error);
        SCOPED_TRACE(text);
        const std::string tail = " (error " + std::to_string(error) + ")";
        ASSERT_GT(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        const std::string sentence = text.substr(0, text.size() - tail.size());
        EXPECT_TRUE(std::regex_match(sentence, std::regex(R"([^\r\n]*[^\r\n. ])")))
            << "one line, no full stop of its own";
    }
#ifndef _WIN32
    EXPECT_EQ(platform::errorText(EADDRINUSE), "Address already in use (error 98)");
#endif
}

TEST(ErrorText, WhatABindFailureMeans) {
    EXPECT_EQ(platform::bindTrouble(kInUse), BindTrouble::portTaken);
    EXPECT_EQ(platform::bindTrouble(kNotHere), BindTrouble::addressNotHere);
    EXPECT_EQ(platform::bindTrouble(0), BindTrouble::other);
#ifndef _WIN32
    EXPECT_EQ(platform::bindTrouble(EACCES), BindTrouble::notPermitted);
#endif
}

// A UDP port another socket holds, as the TUIO client meets it: the
// receiver keeps the system's number, which means a taken port.
TEST(ErrorText, AHeldUdpPortIsReportedAsTaken) {
    testsupport::Fd holder = testsupport::openSocket(SOCK_DGRAM);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    testsupport::Length len = sizeof addr;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    platform::UdpReceiver receiver;
    std::string error;
    EXPECT_FALSE(receiver.open(ntohs(addr.sin_port), error));
    EXPECT_EQ(platform::bindTrouble(receiver.openError()), BindTrouble::portTaken)
        << receiver.openError() << ": " << error;

    testsupport::closeFd(holder);
    EXPECT_TRUE(receiver.open(ntohs(addr.sin_port), error)) << error;
    EXPECT_EQ(receiver.openError(), 0);
}

}  // namespace
