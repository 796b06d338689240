// Quorvel's own pages: where they lie, where the page server puts them, and
// the addresses the launcher and the help links open.
//
// The server's address space:
//   /quorvel/               the start page (links the demo and paint pages,
//                           says how to send touches)
//   /quorvel/manual.html    the manual
//   /quorvel/faq.html       the FAQ
//   /quorvel/web/...        the web module with the demo and paint pages
//   /...                    a folder of one's own (--serve DIR); without it
//                           "/" leads to the start page
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "http/page_server.h"

namespace http {

// The port of its own the page server takes unless told otherwise: one the
// README's examples leave free (3333 TUIO, 3334 WebSocket, 3335 the
// recorder's example).
constexpr uint16_t kDefaultPort = 3336;

// The folder that holds pages/ and web/: beside an installed program
// (share/quorvel next to its bin/ on Linux, the program's own folder on
// Windows), else the source tree the program was built from. Empty if none
// holds the start page.
std::string findShippedFolder();

// The mounts and the redirect above, for the shipped folder and, if not
// empty, a folder of one's own.
http::PageServerConfig serverConfig(const std::string& shippedFolder, const std::string& ownFolder);

// Tells the launcher where the server listens (IPv4 in network byte order;
// every interface is reached on 127.0.0.1). Until then: 127.0.0.1 at the
// default port.
void setServedAt(uint32_t address, uint16_t port);
// "http://127.0.0.1:3336" and the like.
std::string servedOrigin();

// What starts the page server when nothing asked for it at start: run (on
// the calling thread) before launcherPageAddress gives one of Quorvel's own
// pages, until it is replaced; an empty one removes it.
void setStartOnDemand(std::function<void()> start);

// The address the launcher opens for one of its pages (given as the path
// on the publisher's site, "/tuio/games.php", "/tuio/manual.php",
// "/tuio/index.php#faq"): the site's address and the path when a site is
// set, else the matching page of Quorvel's own, once the server that
// serves it has been started (setStartOnDemand).
std::string launcherPageAddress(const char* site, const char* sitePath);

}  // namespace http
