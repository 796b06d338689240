// The scenarios' driver for the Win32 view: the real window on the display
// Wine draws on, driven through its controls' own messages and its message
// loop.
#include <windows.h>

#include "window/control_tables.h"
#include "window/tray_menu.h"
#include "window/win32/Form1.h"
#include "window/win32/wide_text.h"
#include "window_driver.h"

namespace {

using win32_text::windowText;

// The window's own message that puts collected log text into the log.
constexpr UINT kFlushLogMessage = WM_APP + 2;
// The tray icon's mouse events, as the notification area sends them.
constexpr UINT kTrayMessage = WM_APP + 1;

// Cuts at each "\r\n" and keeps empty pieces, so "a\r\nb" gives "a" (found at 1, next start 3) and
// "b". Text ending in a break gives a last empty line, and empty text gives one empty line, never
// an empty vector.
std::vector<std::string> split(const std::wstring& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos;
         from = at + 2, at = text.find(L"\r\n", from))
        lines.push_back(win32_text::toUtf8(text.substr(from, at - from)));
    lines.push_back(win32_text::toUtf8(text.substr(from)));
    return lines;
}

class Win32WindowDriver : public WindowDriver {
  public:
    ~Win32WindowDriver() override {
        // The window wrote its log's copy to the pipe until it went.
        window_.reset();
        // Both handles are still null when startLogCopy was never called.
        for (HANDLE pipe : {pipeRead_, pipeWrite_})
            if (pipe != nullptr) ::CloseHandle(pipe);
    }

    FormLogic& window() override { return *window_; }
    void show() override { window_->show(SW_SHOWNORMAL); }

    std::string text(const char* control) override {
        return win32_text::toUtf8(windowText(window_->control(control)));
    }
    void setText(const char* box, const std::string& text) override {
        ::SetWindowTextW(window_->control(box), win32_text::fromBytes(text).c_str());
    }
    // Sent rather than posted, so the button's click handling has run by the time this returns.
    void click(const char* control) override {
        ::SendMessageW(window_->control(control), BM_CLICK, 0, 0);
    }
    bool checked(const char* checkBox) override {
        return ::SendMessageW(window_->control(checkBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    bool enabled(const char* control) override {
        return ::IsWindowEnabled(window_->control(control)) != FALSE;
    }
    // IsWindowVisible also looks at the parents: a control inside a hidden window or panel counts
    // as not shown.
    bool shown(const char* control) override {
        return ::IsWindowVisible(window_->control(control)) != FALSE;
    }

    // Posted to the queue so that the keys pass through the window's message loop, which a sent
    // message would bypass. Any key other than tab goes out as a space.
    void press(Key key) override {
        HWND to = ::GetFocus() != nullptr ? ::GetFocus() : window_->handle();
        const WPARAM vk = key == Key::tab ? VK_TAB : VK_SPACE;
        // As the keyboard's messages come: down, then up (repeat count 1;
        // the up with its previous-state and transition bits).
        ::PostMessageW(to, WM_KEYDOWN, vk, 1);
        ::PostMessageW(to, WM_KEYUP, vk, 0xC0000001);
        for (int i = 0; i < 3; ++i) window_->runPending();
    }
    // Gives the table name of the control with the focus, or an empty string when nothing on this
    // thread has it or the focused window is not in the tables.
    std::string focused() override {
        HWND focus = ::GetFocus();
        for (const window_tables::Region& region : window_tables::kRegions)
            for (const window_tables::Control& row : region)
                if (focus != nullptr && window_->control(row.name) == focus) return row.name;
        return std::string();
    }

    void pumpOnce() override {
        window_->runPending();
        ::Sleep(10);
    }
    bool timedTickArmed() override { return window_->tickDue().has_value(); }
    void disarmLaterTick() override {
        const auto due = window_->tickDue();
        // Only a tick still in the future is dropped; one already due stays armed and can run.
        if (due && *due > TickSchedule::Clock::now()) window_->disarmTimedTick();
    }

    std::vector<std::string> logLines() override { return split(window_->logText()); }
    std::vector<std::string> shownLogLines() override { return split(windowText(log())); }
    std::size_t logCharacters() override {
        return static_cast<std::size_t>(::GetWindowTextLengthW(log()));
    }
    bool logCaretAtEnd() override {
        // The positions come back through the pointers because the message's return value packs
        // each into 16 bits, too few for a long log. Both count UTF-16 units, as logCharacters
        // does, with a line break as two.
        DWORD start = 0, end = 0;
        ::SendMessageW(log(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
        return start == end && end == logCharacters();
    }
    void resetLog(const std::string& text) override {
        ::SetWindowTextW(log(), win32_text::fromBytes(text).c_str());
    }
    void flushLog() override { ::SendMessageW(window_->handle(), kFlushLogMessage, 0, 0); }

    void minimise() override { ::ShowWindow(window_->handle(), SW_MINIMIZE); }
    // A hidden window counts as minimised too, but a destroyed one does not.
    bool minimised() override {
        HWND w = window_->handle();
        return w != nullptr && (::IsIconic(w) || !::IsWindowVisible(w));
    }
    bool closed() override {
        // Messages still queued may be what destroys the window, so they run before the handle is
        // checked.
        window_->runPending();
        return window_->handle() == nullptr;
    }
    // The icon's id travels in wParam and the mouse event in lParam.
    void clickTrayIcon() override {
        ::SendMessageW(window_->handle(), kTrayMessage, Form1::kTrayIconId, WM_LBUTTONUP);
    }
    void chooseTrayItem(const char* text) override {
        // What the menu sends its window for the item chosen.
        if (std::string(tray_menu::kOpenLogFolder) == text)
            ::SendMessageW(window_->handle(), WM_COMMAND, MAKEWPARAM(Form1::kOpenLogFolderId, 0),
                           0);
        // The command id is the first id plus the item's index, so the third item sends
        // kTrayMenuFirstId + 2. A text matching no item sends nothing.
        for (std::size_t i = 0; i < tray_menu::kItemCount; ++i)
            if (std::string(tray_menu::kItems[i].text) == text)
                ::SendMessageW(window_->handle(), WM_COMMAND,
                               MAKEWPARAM(Form1::kTrayMenuFirstId + i, 0), 0);
    }

    void startLogCopy() override {
        // The pipe is made once and reused by later calls. Its suggested buffer is 1 MiB (1 <<
        // 20); a write that finds the pipe full waits until logCopy drains it.
        if (pipeRead_ == nullptr) ::CreatePipe(&pipeRead_, &pipeWrite_, nullptr, 1 << 20);
        window_->mirrorLogTo(pipeWrite_);
    }
    std::string logCopy() override {
        DWORD available = 0;
        // Peeking first matters: ReadFile on an empty pipe would block, since this object keeps
        // the write end open.
        while (pipeRead_ != nullptr &&
               ::PeekNamedPipe(pipeRead_, nullptr, 0, nullptr, &available, nullptr) &&
               available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!::ReadFile(pipeRead_, &chunk[0], available, &got, nullptr)) break;
            copied_.append(chunk, 0, got);
        }
        // Holds everything read since the first call, not just the newest part.
        return copied_;
    }

  private:
    HWND log() { return window_->control("messageArea"); }

    std::unique_ptr<Form1> window_ = std::make_unique<Form1>(::GetModuleHandleW(nullptr));
    HANDLE pipeRead_ = nullptr, pipeWrite_ = nullptr;
    std::string copied_;
};

}  // namespace

std::unique_ptr<WindowDriver> makeWindowDriver() {
    return std::make_unique<Win32WindowDriver>();
}
