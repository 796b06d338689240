// The claim of one pair of ports on Windows (window/single_copy.h): a named
// mutex in the user's session, and a mark on the holder's window by which a
// later copy finds it and asks it, with a message of its own, to come to the
// front.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

class CopyClaim {
  public:
    // Claims name for this process, or finds that another copy holds it.
    explicit CopyClaim(const std::string& name);
    ~CopyClaim();
    CopyClaim(const CopyClaim&) = delete;
    CopyClaim& operator=(const CopyClaim&) = delete;

    bool held() const { return myMutex != nullptr && myHeld; }
    // Another copy holds it (also one running elevated, whose mutex this
    // one may not open). Neither: the mutex could not be made, and the
    // program runs as it always has.
    bool heldByAnother() const { return myOthers; }

    // Held: marks window as the one a later copy brings forward.
    void announce(HWND window);
    // Asks the holder's window to come to the front; true once it has
    // answered, false if no window answered within wait (one just started
    // may not have its window yet, and is waited for).
    bool askToShow(std::chrono::milliseconds wait);

    // The message the holder's window gets; it answers kShown.
    static UINT showMessage();
    static constexpr LRESULT kShown = 0x51756f72;  // "Quor"

  private:
    std::wstring myMark;
    HANDLE myMutex = nullptr;
    bool myHeld = false;
    bool myOthers = false;
    HWND myWindow = nullptr;
};
