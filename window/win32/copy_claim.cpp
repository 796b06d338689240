#include "window/win32/copy_claim.h"

#include "window/win32/wide_text.h"

namespace {

struct Search {
    const wchar_t* mark;
    HWND found;
};

BOOL CALLBACK findMarked(HWND w, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (::GetPropW(w, search->mark) == nullptr) return TRUE;
    search->found = w;
    return FALSE;
}

}  // namespace

CopyClaim::CopyClaim(const std::string& name) : myMark(win32_text::fromBytes(name.c_str())) {
    // Local: the user's own session. Another user's copy in another session
    // is not found, and the ports tell the rest, as they always have.
    const std::wstring mutexName = L"Local\\" + myMark;
    myMutex = ::CreateMutexW(nullptr, FALSE, mutexName.c_str());
    const DWORD error = ::GetLastError();
    myHeld = myMutex != nullptr && error != ERROR_ALREADY_EXISTS;
    // A copy running elevated (started from the installer's last page) has
    // a mutex this one may not open: it is there all the same.
    myOthers = (myMutex != nullptr && error == ERROR_ALREADY_EXISTS) ||
               (myMutex == nullptr && error == ERROR_ACCESS_DENIED);
}

CopyClaim::~CopyClaim() {
    if (myWindow != nullptr && ::IsWindow(myWindow)) ::RemovePropW(myWindow, myMark.c_str());
    if (myMutex != nullptr) ::CloseHandle(myMutex);
}

UINT CopyClaim::showMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"Quorvel.BringToFront");
    return message;
}

void CopyClaim::announce(HWND window) {
    if (!held() || window == nullptr) return;
    myWindow = window;
    ::SetPropW(window, myMark.c_str(), reinterpret_cast<HANDLE>(1));
    // A copy started without elevation may ask one that runs elevated.
    if (showMessage() != 0)
        ::ChangeWindowMessageFilterEx(window, showMessage(), MSGFLT_ALLOW, nullptr);
}

bool CopyClaim::askToShow(std::chrono::milliseconds wait) {
    if (!heldByAnother() || showMessage() == 0) return false;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        Search search{myMark.c_str(), nullptr};
        ::EnumWindows(findMarked, reinterpret_cast<LPARAM>(&search));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (search.found != nullptr && left.count() > 0) {
            // This start is the one the user just made, so it may hand the
            // foreground on to the copy it asks.
            DWORD process = 0;
            ::GetWindowThreadProcessId(search.found, &process);
            ::AllowSetForegroundWindow(process);
            DWORD_PTR answer = 0;
            if (::SendMessageTimeoutW(search.found, showMessage(), 0, 0, SMTO_ABORTIFHUNG,
                                      static_cast<UINT>(left.count()), &answer) != 0 &&
                answer == static_cast<DWORD_PTR>(kShown))
                return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        ::Sleep(50);
    }
}
