// The page server as the program runs it: asked for by an option it starts
// with the program and says where; otherwise nothing listens until the
// launcher first asks for one of Quorvel's own pages, which starts it then.
#include "window/page_service.h"

#include <gtest/gtest.h>

#include <string>

#include "free_port.h"
#include "http/page_site.h"
#include "recording_window.h"
#include "test_socket.h"
#include "window/command_line.h"

using namespace testsupport;

namespace {

// Whether something accepts a connection on 127.0.0.1:port now.
bool accepts(int port) {
    Fd fd = openSocket(SOCK_STREAM);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closeFd(fd);
    return connected;
}

TEST(PageService, WithoutAnOptionTheFirstOwnPageTheLauncherOpensStartsTheServer) {
    const int port = freePort(SOCK_STREAM);
    ASSERT_NE(port, 0);
    RecordingWindow window;
    {
        PageService pages;
        pages.start(CommandLine{}, window, static_cast<uint16_t>(port));
        EXPECT_FALSE(accepts(port)) << "nothing listens before a page is asked for";
        EXPECT_TRUE(window.log.empty());

        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(http::launcherPageAddress("", "/tuio/games.php"), origin + "/quorvel/");
        EXPECT_TRUE(accepts(port));
        // Once, quietly: a second page reuses it.
        EXPECT_EQ(http::launcherPageAddress("", "/tuio/manual.php"),
                  origin + "/quorvel/manual.html");
        EXPECT_TRUE(window.log.empty());
    }
    EXPECT_FALSE(accepts(port)) << "stopped with the program";
    // No service left to start: the address alone.
    EXPECT_EQ(http::launcherPageAddress("https://tables.example", "/tuio/games.php"),
              "https://tables.example/tuio/games.php");
    EXPECT_FALSE(accepts(port));
}

TEST(PageService, AskedForByItsPortItStartsAtOnceAndSaysWhere) {
    const int port = freePort(SOCK_STREAM);
    ASSERT_NE(port, 0);
    RecordingWindow window;
    CommandLine options;
    options.httpPort = port;
    PageService pages;
    pages.start(options, window);
    EXPECT_TRUE(accepts(port));
    ASSERT_EQ(window.log.size(), 1u);
    EXPECT_EQ(window.log[0], "Serving pages on http://127.0.0.1:" + std::to_string(port) +
                                 "/ (TCP port " + std::to_string(port) +
                                 " on 127.0.0.1): Quorvel's start page at /quorvel/.");
}

}  // namespace
