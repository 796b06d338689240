/*
 * Picks the folders the page server mounts and turns the launcher's page names into addresses on
 * that server. The address and port are shared state: setServedAt stores them and servedOrigin
 * reads them. launcherPageAddress runs the start callback before it asks servedOrigin, so a port
 * the callback reports is already in the address returned.
 */
#include "http/page_site.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/net.h"
#include "platform/program_folder.h"

namespace http {

namespace fs = std::filesystem;

namespace {

std::atomic<uint32_t> gAddress{0};  // 0: every interface, reached on loopback
std::atomic<uint16_t> gPort{kDefaultPort};
std::mutex gStartMutex;
std::function<void()> gStartOnDemand;  // guarded by gStartMutex

bool holdsStartPage(const std::string& folder) {
    std::error_code ec;
    // An empty name would otherwise test pages/index.html in the current directory. With ec, a
    // folder that cannot be read counts as a no instead of throwing.
    return !folder.empty() && fs::is_regular_file(fs::u8path(folder) / "pages" / "index.html", ec);
}

}  // namespace

std::string findShippedFolder() {
    const std::string program = platform::programFolder();
    const std::string candidates[] = {
        program.empty() ? std::string() : program + "/../share/quorvel",
        program,
        QUORVEL_SOURCE_FOLDER,
    };
    for (const std::string& folder : candidates) {
        if (!holdsStartPage(folder)) continue;
        std::error_code ec;
        // Resolves links and "..": /opt/q/bin/../share/quorvel becomes /opt/q/share/quorvel. If
        // that fails, the unresolved name is still returned.
        const fs::path real = fs::canonical(fs::u8path(folder), ec);
        return ec ? folder : real.u8string();
    }
    return {};
}

http::PageServerConfig serverConfig(const std::string& shippedFolder,
                                    const std::string& ownFolder) {
    http::PageServerConfig config;
    config.port = kDefaultPort;
    config.address = htonl(INADDR_LOOPBACK);
    if (!shippedFolder.empty()) {
        config.mounts.push_back({"/quorvel/", shippedFolder + "/pages"});
        config.mounts.push_back({"/quorvel/web/", shippedFolder + "/web"});
    }
    if (ownFolder.empty())
        config.rootRedirect = "/quorvel/";
    else
        config.mounts.push_back({"/", ownFolder});
    return config;
}

void setServedAt(uint32_t address, uint16_t port) {
    gAddress.store(address);
    gPort.store(port);
}

std::string servedOrigin() {
    const uint32_t address = gAddress.load();
    sockaddr_in peer{};
    peer.sin_addr.s_addr = address == htonl(INADDR_ANY) ? htonl(INADDR_LOOPBACK) : address;
    return std::string("http://") + platform::net::dottedAddress(peer) + ':' +
           std::to_string(gPort.load());
}

void setStartOnDemand(std::function<void()> start) {
    std::lock_guard<std::mutex> guard(gStartMutex);
    gStartOnDemand = std::move(start);
}

std::string launcherPageAddress(const char* site, const char* sitePath) {
    if (site != nullptr && site[0] != '\0') return std::string(site) + sitePath;
    {
        std::lock_guard<std::mutex> guard(gStartMutex);
        // Runs under the lock on each such call, so the callback must bear repeats and must not
        // call setStartOnDemand, which would deadlock.
        if (gStartOnDemand) gStartOnDemand();
    }
    static const struct {
        const char* sitePath;
        const char* ownPath;
    } kPages[] = {
        {"/tuio/games.php", "/quorvel/"},
        {"/tuio/manual.php", "/quorvel/manual.html"},
        {"/tuio/index.php#faq", "/quorvel/faq.html"},
    };
    for (const auto& page : kPages)
        if (std::strcmp(page.sitePath, sitePath) == 0) return servedOrigin() + page.ownPath;
    return servedOrigin() + "/quorvel/";
}

}  // namespace http
