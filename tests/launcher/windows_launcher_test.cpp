// The launcher on Windows, on the real registry and shell: with no Chrome
// anywhere, each page goes to the default browser after the failure line.
// The stand-in browser plays the default browser: the test makes it the
// handler of http and https for as long as it runs, and puts the prefix's
// own back (Wine reads the handlers from the machine's classes only).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/windows/app_paths.h"
#include "probe_starts.h"
#include "window/chrome_launcher.h"

using namespace probe_starts;

namespace {

class RecordingView : public ChromeLauncherView {
  public:
    void appendLogText(const std::string& text) override { log += text; }
    void setLaunchButtonEnabled(bool) override {}
    void setChromeLocationText(const std::string&) override {}
    std::string log;
};

// Replaces the default value of a key under HKEY_LOCAL_MACHINE for the
// life of this object, and puts back what was there (or takes away what was
// not).
class ReplacedValue {
  public:
    ReplacedValue(const std::wstring& subKey, const std::wstring& text) : subKey_(subKey) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key) ==
            ERROR_SUCCESS) {
            DWORD bytes = sizeof old_;
            had_ = ::RegQueryValueExW(key, nullptr, nullptr, &oldType_,
                                      reinterpret_cast<BYTE*>(old_), &bytes) == ERROR_SUCCESS;
            oldBytes_ = bytes;
            ::RegCloseKey(key);
        }
        set_ = set(REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    ~ReplacedValue() {
        if (had_)
            set(oldType_, old_, oldBytes_);
        else
            ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, subKey_.c_str());
    }
    ReplacedValue(const ReplacedValue&) = delete;
    ReplacedValue& operator=(const ReplacedValue&) = delete;
    bool replaced() const { return set_; }

  private:
    bool set(DWORD type, const void* data, DWORD bytes) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey_.c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        const LONG r =
            ::RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), bytes);
        ::RegCloseKey(key);
        return r == ERROR_SUCCESS;
    }

    std::wstring subKey_;
    bool had_ = false;
    bool set_ = false;
    DWORD oldType_ = 0;
    DWORD oldBytes_ = 0;
    wchar_t old_[2048] = {};
};

bool keyExists(HKEY root, const wchar_t* subKey) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

using WindowsLauncher = ProbeStarts;

TEST_F(WindowsLauncher, WithoutChromeEachPageOpensInTheDefaultBrowser) {
    if (keyExists(HKEY_LOCAL_MACHINE, platform::browser::windows::kChromeAppPathsKey) ||
        keyExists(HKEY_CURRENT_USER, platform::browser::windows::kChromeAppPathsKey))
        GTEST_SKIP() << "a Chrome is registered here";
    // The pages are Quorvel's own (http) or a web site's (https).
    const std::wstring handler = L"\"" + probe_ + L"\" \"%1\"";
    ReplacedValue http(L"SOFTWARE\\Classes\\http\\shell\\open\\command", handler);
    ReplacedValue https(L"SOFTWARE\\Classes\\https\\shell\\open\\command", handler);
    if (!http.replaced() || !https.replaced())
        GTEST_SKIP() << "HKEY_LOCAL_MACHINE cannot be written here";

    RecordingView view;
    ChromeLauncher launcher(view);
    launcher.locateChrome();
    ASSERT_EQ(view.log, "COULD NOT FINE CHROME IN THE SYSTEM REGISTRY");
    const struct {
        const char* title;
        void (ChromeLauncher::*handler)();
        const char* page;
    } cases[] = {
        {"launcher button", &ChromeLauncher::chromeLaunchButton_Click, "/tuio/games.php"},
        {"online manual", &ChromeLauncher::troubleshooting_link_label_LinkClicked,
         "/tuio/manual.php"},
        {"online faq", &ChromeLauncher::linkLabel1_LinkClicked, "/tuio/index.php#faq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string before = view.log;
        const std::wstring out = nextOutput();

        (launcher.*c.handler)();

        EXPECT_EQ(view.log, before + "\r\nError launching chrome using .NET, trying winexec()");
        EXPECT_EQ(argumentsWritten(out), ChromeLauncher::pageAddress(c.page) + "\n");
    }
}

}  // namespace
