// A wake-up one thread gives another through a file descriptor, so the
// receiving side can wait for it in its own event loop (Linux eventfd). On
// Windows it is an event object instead, for WaitForMultipleObjects or
// MsgWaitForMultipleObjects, and fd() is always -1.
#pragma once

namespace platform {

class Wakeup {
  public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Readable while a signal is pending; -1 if none could be made, in which
    // case signal() does nothing and the waiting side falls back on its timer.
    int fd() const { return fd_; }
    // Safe from any thread; signals given before clear() count as one.
    void signal();
    // Takes the pending signals back.
    void clear();
#ifdef _WIN32
    // The event object (a HANDLE), signalled while a signal is pending;
    // nullptr if none could be made.
    void* handle() const {
        return event_;
    }
#endif

  private:
    int fd_;
#ifdef _WIN32
    void* event_;
#endif
};

}  // namespace platform
