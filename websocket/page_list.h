// The line pages of a server that serves several at once (--pages N): each
// page is a ServerSocket of its own, which keeps the one-page rules for it
// (handshake deadline, a client frame ends that page only, a page that
// cannot keep up is dropped alone); the list accepts into free places,
// reads every page, hands every frame to every active page and sets the
// server's state from theirs. The server it belongs to delegates to it
// while more than one page may be served.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ServerSocket;

class PageList {
  public:
    // `server` listens and holds the settings the pages take.
    explicit PageList(ServerSocket& server);
    ~PageList();
    PageList(const PageList&) = delete;
    PageList& operator=(const PageList&) = delete;

    // ServerSocket's steps, for every page (their results as its).
    int accept();  // a ServerSocket::AcceptResult
    int read();    // a ServerSocket::ReadResult: a handshake done anywhere first
    int frameAndSend(const char* text);
    bool addFrame(const char* text);
    std::size_t sendFrames();
    void welcomeJoining(const std::vector<std::string>& texts);
    void exhaustiveLogging(bool state);

    std::size_t connected() const { return pages_.size(); }
    std::size_t active() const;
    std::size_t joining() const;

    // Closes every page; reset() also forgets the count the log last said.
    void closeAll();
    void reset();

  private:
    struct Page {
        std::unique_ptr<ServerSocket> socket;
        std::size_t drainOffered = 0;  // frames of this drain meant for it
        bool joining = false;          // held until welcomed (holdJoiningPages)
    };
    ServerSocket& server_;
    std::vector<Page> pages_;
    std::size_t shown_ = 0;  // active pages when the log last said
    std::size_t drain_ = 0;  // frames added for the pages since the last sendFrames
    // Drops the pages that have gone, sets the state from the rest, and
    // logs how many are active when that changed.
    void changed();
};
