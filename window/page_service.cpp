/*
 * Settles the page server's configuration from the options, then either opens the port at once or
 * leaves a callback that opens it when a page is first needed. Both routes go through serve(),
 * where started_ lets only the first call proceed. start() has to come first, because serve() uses
 * the configuration and the log pointer stored there, so the log must stay alive as long as
 * serve() can run.
 */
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

// Takes the address in network byte order, as sin_addr holds it.
std::string addressText(uint32_t address) {
    if (address == htonl(INADDR_ANY)) return "every interface";
    sockaddr_in peer{};
    peer.sin_addr.s_addr = address;
    return platform::net::dottedAddress(peer);
}

}  // namespace

PageService::~PageService() {
    stop();
}

void PageService::start(const CommandLine& options, WindowOperations& log, uint16_t defaultPort) {
    const std::string shipped = http::findShippedFolder();
    config_ = http::serverConfig(shipped, options.serveFolder);
    config_.port = defaultPort;
    if (options.listenAddress) config_.address = *options.listenAddress;
    if (options.httpPort) config_.port = static_cast<uint16_t>(*options.httpPort);
    log_ = &log;
    shippedFound_ = !shipped.empty();
    serveFolder_ = options.serveFolder;
    http::setServedAt(config_.address, config_.port);
    // Giving a port counts as asking, even when it equals defaultPort.
    if (options.httpPort.has_value() || !serveFolder_.empty()) {
        serve(true);
        return;
    }
    // Not asked for: the first page the launcher opens starts it.
    http::setStartOnDemand([this] { serve(false); });
}

void PageService::serve(bool askedFor) {
    if (started_) return;
    // Set before the attempt, so a failed start is not tried again on the next page and its
    // message is logged once.
    started_ = true;
    if (!shippedFound_) log_->msgTxt(kNoShippedPages);

    const int error = server_.start(config_);
    const std::string where =
        "TCP port " + std::to_string(config_.port) + " on " + addressText(config_.address);
    if (error != 0) {
        std::string line =
            "The page server could not open " + where + ": " + platform::errorText(error) + '.';
        if (platform::bindTrouble(error) == platform::BindTrouble::portTaken)
            line +=
                " Another program holds the port, perhaps another Quorvel (whose pages the "
                "launcher then opens); choose another with --http-port.";
        log_->msgTxt(line.c_str());
        return;
    }
    if (!askedFor) return;
    std::string line = "Serving pages on " + http::servedOrigin() + "/ (" + where + "): ";
    if (!serveFolder_.empty()) line += "the folder " + serveFolder_ + " at /, ";
    line += "Quorvel's start page at /quorvel/.";
    log_->msgTxt(line.c_str());
}

void PageService::stop() {
    // The callback captures this object, so it is removed first; the destructor relies on that
    // too.
    http::setStartOnDemand(nullptr);
    server_.stop();
}
