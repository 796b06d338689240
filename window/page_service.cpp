#include "window/page_service.h"

#include <string>

#include "core/window_ops.h"
#include "http/page_site.h"
#include "platform/error_text.h"
#include "platform/net.h"
#include "window/command_line.h"

namespace {

const char* const kNoShippedPages =
    "Quorvel's own pages (the start page, the manual, the demo pages) were not found beside "
    "the program; the page server answers them with 404 Not Found.";

std::string addressText(uint32_t address) {
    if (address == htonl(INADDR_ANY)) return "every interface";
    sockaddr_in peer{};
    peer.sin_addr.s_addr = address;
    return platform::net::dottedAddress(peer);
}

}  // namespace

void PageService::start(const CommandLine& options, WindowOperations& log) {
    const std::string shipped = pages::findShippedFolder();
    http::PageServerConfig config = pages::serverConfig(shipped, options.serveFolder);
    if (options.listenAddress) config.address = *options.listenAddress;
    if (options.httpPort) config.port = static_cast<uint16_t>(*options.httpPort);
    const bool askedFor = options.httpPort.has_value() || !options.serveFolder.empty();
    if (shipped.empty()) log.msgTxt(kNoShippedPages);

    const int error = server_.start(config);
    pages::setServedAt(config.address, config.port);
    const std::string where =
        "TCP port " + std::to_string(config.port) + " on " + addressText(config.address);
    if (error != 0) {
        std::string line =
            "The page server could not open " + where + ": " + platform::errorText(error) + '.';
        if (platform::bindTrouble(error) == platform::BindTrouble::portTaken)
            line +=
                " Another program holds the port, perhaps another Quorvel (whose pages the "
                "launcher then opens); choose another with --http-port.";
        log.msgTxt(line.c_str());
        return;
    }
    if (!askedFor) return;
    std::string line = "Serving pages on " + pages::servedOrigin() + "/ (" + where + "): ";
    if (!options.serveFolder.empty()) line += "the folder " + options.serveFolder + " at /, ";
    line += "Quorvel's start page at /quorvel/.";
    log.msgTxt(line.c_str());
}

void PageService::stop() {
    server_.stop();
}
