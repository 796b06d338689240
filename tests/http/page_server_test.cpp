// The page server on loopback, with a real client: what it serves, and what
// it refuses (paths that would climb out of their folder in any form, every
// method but GET and HEAD, oversized requests, slow and surplus clients).
#include "http/page_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "http/page_site.h"
#include "test_socket.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// A reply cut into parts by parse(). The status stays 0 when there was no connection or no
// HTTP/1.1 status line, so a comparison with a real status fails.
struct Reply {
    int status = 0;
    std::string head;
    std::string body;
    std::string header(const std::string& name) const {
        // The name is matched by exact case and with exactly one space after the colon. The CR LF
        // in front keeps it from matching inside another header's name or value.
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        // Steps over CR LF, the name, the colon and the space: 5 + 4 = 9 characters for "Allow".
        // The last header has no CR LF after it, since parse() cut the head there; find() then
        // gives npos, and substr stops at the end of the head.
        const std::size_t from = at + name.size() + 4;
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

// The caller owns the socket and closes it; kNoFd when the connection fails. Success doesn't mean
// the server has accepted: the system completes connections that still wait in the listen queue.
Fd connectTo(uint16_t port) {
    Fd fd = openSocket(SOCK_STREAM);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closeFd(fd);
        return kNoFd;
    }
    return fd;
}

bool sendAll(Fd fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // One call may take only part of the data, so the loop goes on from what was sent.
        const long n = sendSome(fd, data.data() + sent, data.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything until the server closes. A safety bound only: the server's own
// bounds end every connection well before it.
std::string readToEnd(Fd fd) {
    std::string all;
    char buf[65536];
    // The two minutes apply to each wait, not to the whole reply.
    while (waitReadable(fd, 120000)) {
        const long n = receiveSome(fd, buf, sizeof buf);
        // A close and a failed read end the loop alike, and what came before is kept, so a caller
        // can't tell one from the other.
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

Reply parse(const std::string& all) {
    Reply r;
    // Without an empty line the whole text becomes the head and the body stays empty.
    const std::size_t end = all.find("\r\n\r\n");
    r.head = all.substr(0, end);
    if (end != std::string::npos) r.body = all.substr(end + 4);
    // "HTTP/1.1 " is 9 characters long, so the number starts there, and atoi stops at the space
    // after it.
    if (all.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(all.c_str() + 9);
    return r;
}

// One request on one connection. It relies on the server closing after its answer; a connection
// kept open would hold readToEnd() for its full wait. Whether all was sent isn't checked: the
// server may answer before it has read an oversized request, and the reply is what the tests
// judge.
Reply fetchRaw(uint16_t port, const std::string& request) {
    Fd fd = connectTo(port);
    if (fd == kNoFd) return {};
    sendAll(fd, request);
    Reply r = parse(readToEnd(fd));
    closeFd(fd);
    return r;
}

// The target goes into the request line as it stands, neither encoded nor normalised, so that
// "..", backslashes and percent escapes reach the server unchanged. The Host here has no port,
// which the server has to accept too.
Reply fetch(uint16_t port, const std::string& target, const char* method = "GET") {
    return fetchRaw(port, std::string(method) + ' ' + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n");
}

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    // Binary, so that the sizes on disk are those of the strings on Windows too. The temporary
    // stream closes at the end of the statement, before any request can ask for the file.
    std::ofstream(file, std::ios::binary) << content;
}

// Each test gets its own folder tree and its own server, not yet started. The tree's shipped
// folder is served under /quorvel/, and its own folder, when start() is given it, under /.
class PageServerTest : public ::testing::Test {
  protected:
    PageServerTest() {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("quorvel-pages-" + std::to_string(random()));
        // Beside the two served folders and in neither, so a reply that holds this text has left
        // them.
        writeFile(root_ / "secret.txt", "secret");
        writeFile(root_ / "shipped/pages/index.html", "<p>start</p>");
        writeFile(root_ / "shipped/pages/manual.html", "<p>manual</p>");
        // The file is there, so its refusal in the tests comes from its name and not from its
        // absence.
        writeFile(root_ / "shipped/pages/.hidden", "hidden");
        writeFile(root_ / "shipped/web/demo.html", "<p>demo</p>");
        writeFile(root_ / "shipped/web/quorvel-touch.js", "// touch");
        writeFile(root_ / "own/index.html", "<p>own</p>");
        writeFile(root_ / "own/game/index.html", "<p>game</p>");
        writeFile(root_ / "own/big.bin", big());
    }
    ~PageServerTest() override {
        // Stopped first, so that no answer still has a file open: Windows won't delete an open
        // file. The error code keeps remove_all from throwing out of the destructor.
        server_.stop();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static std::string big() {
        // 3 MiB and 17 bytes, so the last part read in any power-of-two block size is a short one.
        // The pattern repeats every 251 bytes, a prime, and so doesn't line up with such blocks: a
        // part lost, doubled or swapped changes the content.
        std::string data(3 * 1024 * 1024 + 17, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
        return data;
    }

    uint16_t start(bool withOwn = true, http::Limits limits = {}) {
        http::PageServerConfig config = http::serverConfig(
            (root_ / "shipped").u8string(), withOwn ? (root_ / "own").u8string() : "");
        // Port 0 lets the system choose a free one, which port() tells after the start. The tests
        // can so run beside each other and beside a running program.
        config.port = 0;
        config.limits = limits;
        // EXPECT rather than ASSERT, which only works in a function that returns void.
        EXPECT_EQ(server_.start(config), 0);
        return server_.port();
    }

    fs::path root_;
    http::PageServer server_;
};

TEST_F(PageServerTest, ServesTheShippedPagesTheWebModuleAndTheOwnFolder) {
    const uint16_t port = start();
    const struct {
        const char* target;
        const char* body;
        const char* type;
    } cases[] = {
        {"/quorvel/", "<p>start</p>", "text/html; charset=utf-8"},
        {"/quorvel/index.html?from=launcher", "<p>start</p>", "text/html; charset=utf-8"},
        {"/quorvel/manual.html", "<p>manual</p>", "text/html; charset=utf-8"},
        {"/quorvel/web/demo.html", "<p>demo</p>", "text/html; charset=utf-8"},
        {"/", "<p>own</p>", "text/html; charset=utf-8"},
        {"/game/", "<p>game</p>", "text/html; charset=utf-8"},
        {"/g%61me/index.html", "<p>game</p>", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply r = fetch(port, c.target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Type"), c.type);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(std::strlen(c.body)));
    }
    // A large file arrives whole, read and sent in parts.
    const Reply large = fetch(port, "/big.bin");
    EXPECT_EQ(large.status, 200);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of bytes.
    EXPECT_TRUE(large.body == big()) << large.body.size() << " bytes";
    // HEAD: the same head, no body.
    const Reply head = fetch(port, "/quorvel/manual.html", "HEAD");
    EXPECT_EQ(head.status, 200);
    // The length GET would send: "<p>manual</p>" is 3 + 6 + 4 = 13 bytes.
    EXPECT_EQ(head.header("Content-Length"), "13");
    EXPECT_EQ(head.body, "");
}

TEST_F(PageServerTest, LeadsFoldersToTheirSlashAndTheRootToTheStartPage) {
    uint16_t port = start();
    // Without the slash at the end, a browser would resolve the page's relative links against the
    // parent folder.
    Reply r = fetch(port, "/quorvel");
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.header("Location"), "/quorvel/");
    r = fetch(port, "/game");
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.header("Location"), "/game/");
    server_.stop();

    // With no own folder the root leads to the start page, by 302 and not 301: browsers may
    // remember a 301, and would then skip an own page set up later. Only the root is led on; other
    // names there are 404.
    port = start(false);
    r = fetch(port, "/");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("Location"), "/quorvel/");
    EXPECT_EQ(fetch(port, "/index.html").status, 404);
}

TEST_F(PageServerTest, RefusesEveryWayOutOfItsFolders) {
#ifndef _WIN32
    // A link inside that stays inside is followed; one that leads out is not.
    fs::create_symlink(root_ / "secret.txt", root_ / "own/escape.txt");
    // The link's target is the folder that holds secret.txt, so /up/secret.txt names a real file
    // outside. It is answered 404, as for a file that isn't there.
    fs::create_directory_symlink(root_, root_ / "own/up");
    fs::create_symlink(root_ / "own/index.html", root_ / "own/same.html");
#endif
    const uint16_t port = start();
    // 403 is for a path refused by its form, 400 for a broken escape or a target that doesn't
    // start with a slash, 404 for an acceptable path with nothing to serve. Names that Windows
    // reads in its own way (devices, streams, a dot or space at the end) are refused on every
    // system, so these rows stand outside the #ifndef.
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/../secret.txt", 403},
        {"/quorvel/../../secret.txt", 403},
        {"/quorvel/./index.html", 403},
        {"/%2e%2e/secret.txt", 403},
        {"/%2E%2e/secret.txt", 403},
        {"/%2e%2e%2fsecret.txt", 403},
        {"/..%2Fsecret.txt", 403},
        {"/..%5csecret.txt", 403},
        {"/..\\secret.txt", 403},
        {"/quorvel/..%5c..%5csecret.txt", 403},
        // A separator decoded inside a name is refused on its own: each of
        // these would otherwise name a file that is there.
        {"/quorvel/web%2fquorvel-touch.js", 403},
        {"/quorvel/web%2Fdemo.html", 403},
        {"/game%2findex.html", 403},
        {"//etc/passwd", 403},
        {"/quorvel//index.html", 403},
        {"/C:/Windows/win.ini", 403},
        {"/C%3A%5CWindows%5Cwin.ini", 403},
        {"/quorvel/index.html::$DATA", 403},
        {"/quorvel/index.html%00.txt", 403},
        {"/quorvel/index.html.", 403},
        {"/quorvel/index.html%20", 403},
        {"/quorvel/.hidden", 403},
        {"/quorvel/nul", 403},
        {"/quorvel/CON.html", 403},
        {"/quorvel/com1.txt", 403},
        // Decoded once: what is left is a name that is not there.
        {"/%252e%252e/secret.txt", 404},
        {"/%zz", 400},
        {"/quorvel/index.html%2", 400},
        {"http://127.0.0.1/quorvel/", 400},
        {"*", 400},
        {"/secret.txt", 404},
        {"/quorvel/index.html/", 404},
#ifndef _WIN32
        {"/escape.txt", 404},
        {"/up/secret.txt", 404},
        {"/same.html", 200},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply r = fetch(port, c.target);
        EXPECT_EQ(r.status, c.status) << r.head;
        // Many of the targets contain this word themselves, so an error page that repeated the
        // requested path would fail here as well.
        EXPECT_EQ(r.body.find("secret"), std::string::npos);
    }
}

TEST_F(PageServerTest, AnswersOnlyGetAndHeadAndWellFormedRequests) {
    const uint16_t port = start();
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "CONNECT"}) {
        SCOPED_TRACE(method);
        const Reply r = fetch(port, "/quorvel/", method);
        EXPECT_EQ(r.status, 405);
        EXPECT_EQ(r.header("Allow"), "GET, HEAD");
    }
    // The rows for 431 carry no Host, although HTTP/1.1 demands one: the size has to be judged
    // first, or they would get 400.
    const struct {
        const char* title;
        std::string request;
        int status;
    } cases[] = {
        {"another protocol", "GET /quorvel/ HTTP/2.0\r\n\r\n", 400},
        {"no version", "GET /quorvel/\r\n\r\n", 400},
        {"a bare LF ends the head too", "GET /quorvel/ HTTP/1.0\n\n", 200},
        {"a head longer than 8 KiB",
         "GET /quorvel/ HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"a path longer than 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(fetchRaw(port, c.request).status, c.status);
    }
}

// A page from a site that rebinds its own name to this machine reaches the
// server under that name: the Host tells it apart, and it reads nothing.
TEST_F(PageServerTest, AnswersOnlyRequestsThatNameThisServer) {
    const uint16_t port = start();
    const std::string at = ":" + std::to_string(port);
    // A known name with the wrong port is refused like a foreign name. The wrong port is the next
    // one up, or 1 when the server has 65535, as 65536 is no port. An empty Host is a malformed
    // request, hence 400 and not 421.
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1" + at, 200},
        {"localhost" + at, 200},
        {"rebinder.example" + at, 421},
        {"rebinder.example", 421},
        {"127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1), 421},
        {"", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const Reply page =
            fetchRaw(port, "GET /index.html HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
        EXPECT_EQ(page.status, c.status) << page.head;
        EXPECT_EQ(page.body, c.status == 200 ? "<p>own</p>"
                                             : std::to_string(c.status) + ' ' +
                                                   (c.status == 421 ? "Misdirected Request\n"
                                                                    : "Bad Request\n"));
    }
    // HTTP/1.1 demands a Host; HTTP/1.0 did not know it.
    EXPECT_EQ(fetchRaw(port, "GET /index.html HTTP/1.1\r\n\r\n").status, 400);
    EXPECT_EQ(fetchRaw(port, "GET /index.html HTTP/1.0\r\n\r\n").status, 200);
}

TEST_F(PageServerTest, DropsAClientThatIsSlowWithItsRequest) {
    http::Limits limits;
    limits.requestMilliseconds = 300;
    const uint16_t port = start(true, limits);
    Fd slow = connectTo(port);
    ASSERT_NE(slow, kNoFd);
    // Breaks off inside the Host line, so the head never ends and only the time bound can finish
    // the connection.
    ASSERT_TRUE(sendAll(slow, "GET /quorvel/ HTTP/1.1\r\nHost: 127"));
    // The server ends it, with no answer: it never completed its request.
    EXPECT_EQ(readToEnd(slow), "");
    closeFd(slow);
    EXPECT_EQ(fetch(port, "/quorvel/").status, 200);
}

TEST_F(PageServerTest, TakesNoMoreClientsThanItsBoundAndTheNextWhenOneLeaves) {
    http::Limits limits;
    limits.maxConnections = 2;
    const uint16_t port = start(true, limits);
    Fd idle[2] = {connectTo(port), connectTo(port)};
    // The server has taken both once the first answers a request of its own:
    // it accepts in order.
    Fd waiting = connectTo(port);
    ASSERT_NE(waiting, kNoFd);
    ASSERT_TRUE(sendAll(waiting, "GET /quorvel/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // The two idle clients must outlast these 300 ms, so the default time for a request has to be
    // longer; otherwise they would be dropped and the third served.
    EXPECT_FALSE(waitReadable(waiting, 300)) << "a third client was served beside two";
    closeFd(idle[0]);
    EXPECT_EQ(parse(readToEnd(waiting)).status, 200);
    closeFd(waiting);
    closeFd(idle[1]);
}

// A reader with a small window, so that a large answer stays with the
// server while it does not read.
Fd connectSmallWindow(uint16_t port) {
    Fd fd = openSocket(SOCK_STREAM);
    // Set before connecting, because the window's scale is settled in the handshake.
    setOption(fd, SOL_SOCKET, SO_RCVBUF, 4096);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closeFd(fd);
        return kNoFd;
    }
    return fd;
}

TEST_F(PageServerTest, DropsAReaderThatTakesNothingOrTakesTooLong) {
    // Has to be more than the socket buffers of both ends hold together; otherwise the server
    // could hand over the whole answer to a reader that takes nothing.
    const std::size_t hugeSize = 8 * 1024 * 1024;
    writeFile(root_ / "own/huge.bin", std::string(hugeSize, 'h'));
    const std::string request = "GET /huge.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    {
        SCOPED_TRACE("a reader that takes nothing holds its place only for the send bound");
        http::Limits limits;
        limits.maxConnections = 1;
        limits.sendMilliseconds = 300;
        const uint16_t port = start(true, limits);
        Fd stalled = connectSmallWindow(port);
        ASSERT_NE(stalled, kNoFd);
        ASSERT_TRUE(sendAll(stalled, request));
        // With a single place, this is answered only once the stalled reader has been dropped.
        EXPECT_EQ(fetch(port, "/quorvel/").status, 200);
        // What was read includes the head, so a complete answer would be longer than hugeSize.
        EXPECT_LT(readToEnd(stalled).size(), hugeSize);
        closeFd(stalled);
        server_.stop();
    }
    {
        SCOPED_TRACE("a reader that trickles is ended at the answer's bound");
        http::Limits limits;
        limits.answerMilliseconds = 500;
        const uint16_t port = start(true, limits);
        Fd slow = connectSmallWindow(port);
        ASSERT_NE(slow, kNoFd);
        ASSERT_TRUE(sendAll(slow, request));
        std::size_t got = 0;
        char buf[4096];
        while (waitReadable(slow, 120000)) {
            const long n = receiveSome(slow, buf, sizeof buf);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            // At most 4096 bytes every 20 ms: 8 MiB would take 2048 reads, some 41 seconds, far
            // beyond the bound of 500 ms. The reader keeps taking data, so it is the bound on the
            // whole answer that ends it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_LT(got, hugeSize);
        closeFd(slow);
    }
}

TEST_F(PageServerTest, ReportsAPortThatIsTakenAndStopsWithClientsConnected) {
    const uint16_t port = start();
    http::PageServer second;
    http::PageServerConfig config = http::serverConfig((root_ / "shipped").u8string(), "");
    config.port = port;
    EXPECT_NE(second.start(config), 0);
    EXPECT_FALSE(second.running());
    // Sends nothing, so stop() has to end a connection that still waits for its request.
    Fd open = connectTo(port);
    server_.stop();
    EXPECT_FALSE(server_.running());
    EXPECT_EQ(readToEnd(open), "");
    closeFd(open);
}

TEST(PageSite, LauncherPagesAreTheOwnPagesUnlessASiteIsSet) {
    // The address is in network byte order, the port in the host's. Both are kept for the whole
    // process, and the calls below build on them.
    http::setServedAt(htonl(INADDR_LOOPBACK), 3336);
    EXPECT_EQ(http::launcherPageAddress("", "/tuio/games.php"), "http://127.0.0.1:3336/quorvel/");
    EXPECT_EQ(http::launcherPageAddress("", "/tuio/manual.php"),
              "http://127.0.0.1:3336/quorvel/manual.html");
    // The fragment matters here: with #faq, index.php leads to a page of its own. With a site set,
    // below, the path is appended unchanged.
    EXPECT_EQ(http::launcherPageAddress("", "/tuio/index.php#faq"),
              "http://127.0.0.1:3336/quorvel/faq.html");
    EXPECT_EQ(http::launcherPageAddress("https://tables.example", "/tuio/index.php#faq"),
              "https://tables.example/tuio/index.php#faq");
    // Every interface is reached on loopback; one address, on that address.
    http::setServedAt(htonl(INADDR_ANY), 4000);
    EXPECT_EQ(http::servedOrigin(), "http://127.0.0.1:4000");
    http::setServedAt(htonl(0xC0000207), 3336);
    EXPECT_EQ(http::servedOrigin(), "http://192.0.2.7:3336");
    // Leaves the loopback address set, since the setting outlives this test.
    http::setServedAt(htonl(INADDR_LOOPBACK), 3336);
}

TEST(PageSite, FindsTheShippedPagesOfTheSourceTree) {
    const std::string folder = http::findShippedFolder();
    // Stops here when nothing was found, as the paths below would then be looked up in the working
    // directory.
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(folder) / "pages" / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(folder) / "web" / "demo.html"));
}

}  // namespace
