#include "chrome_launcher.h"

#include "http/page_site.h"
#include "platform/browser.h"
#include "platform/format.h"

namespace browser = platform::browser;

namespace {

// The launcher's log texts, appended exactly as they stand: they carry their
// own line breaks in front, and the two registry texts carry none, so they
// continue the line that the load handler logged just before.
constexpr const char* kChromeLocationText = "\r\nChrome Location: ";
constexpr const char* kNoRegistryKeyText = "COULD NOT FINE CHROME IN THE SYSTEM REGISTRY";
constexpr const char* kRegistryReadErrorText = "ERROR EXAMINING CHROME REGISTRY KEY";
constexpr const char* kCountLineFormat = "\r\nDetected %d instances of Chrome running.";
constexpr const char* kShellStartFailedText =
    "\r\nError launching chrome using .NET, trying winexec()";
constexpr const char* kLaunchedText = "\r\nlaunched Chrome via .NET";

// A browser that ended within its first seconds, failing: how, and for root
// what to do (Chrome runs as root only without its sandbox, which is not
// for Quorvel to switch off).
constexpr const char* kEndedAtOnceFormat = "\r\nChrome ended right after its start (%s %d).";
constexpr const char* kRootAdvice =
    " Chrome does not run for the superuser (root): run Quorvel as a normal user.";

constexpr const char* kStartPage = "/tuio/games.php";
constexpr const char* kManualPage = "/tuio/manual.php";
constexpr const char* kFaqPage = "/tuio/index.php#faq";

// The process name the browser's processes are counted by.
constexpr const char* kChromeProcessName = "chrome";

}  // namespace

ChromeLauncher::ChromeLauncher(ChromeLauncherView& view) : view_(view) {}

std::string ChromeLauncher::pageAddress(const char* path) {
    // Quorvel's own pages, from its page server, unless the build names a
    // web site for them.
    return http::launcherPageAddress(QUORVEL_PAGES_SITE, path);
}

void ChromeLauncher::locateChrome() {
    const browser::ChromeLocation chrome = browser::findChrome();
    switch (chrome.outcome) {
        case browser::ChromeLocation::found:
            myChromeLocation = chrome.path;
            view_.appendLogText(kChromeLocationText + myChromeLocation);
            view_.setChromeLocationText(myChromeLocation);
            break;
        case browser::ChromeLocation::notInstalled:
            view_.appendLogText(kNoRegistryKeyText);
            break;
        case browser::ChromeLocation::unreadable:
            view_.appendLogText(kRegistryReadErrorText);
            break;
        case browser::ChromeLocation::notAPlainPath:
            // Ignored without a message.
            break;
    }
}

void ChromeLauncher::countAtLoad() {
    myChromeInstances = countChromeProcesses();
    char line[96];
    platform::formatBounded(line, sizeof line, kCountLineFormat, myChromeInstances);
    view_.appendLogText(line);
    view_.setLaunchButtonEnabled(myChromeInstances == 0);
}

int32_t ChromeLauncher::countChromeProcesses() {
    return browser::countProcessesNamed(kChromeProcessName);
}

void ChromeLauncher::watcherTick() {
    watcherTick(countChromeProcesses());
}

void ChromeLauncher::watcherTick(int32_t count) {
    logEarlyEnds();
    if (count != myChromeInstances) {
        myChromeInstances = count;
        char line[96];
        platform::formatBounded(line, sizeof line, kCountLineFormat, count);
        view_.appendLogText(line);
    }
    // The load handler may have disabled the button; the watcher never does.
    view_.setLaunchButtonEnabled(true);
}

void ChromeLauncher::chromeLaunchButton_Click() {
    launch(kStartPage, Caller::launcherButton);
}

void ChromeLauncher::troubleshooting_link_label_LinkClicked() {
    launch(kManualPage, Caller::helpLink);
}

void ChromeLauncher::linkLabel1_LinkClicked() {
    launch(kFaqPage, Caller::helpLink);
}

bool ChromeLauncher::checkStartedBrowsers() {
    std::lock_guard<std::mutex> lock(watchMutex_);
    bool ready = false;
    for (auto it = watches_.begin(); it != watches_.end();) {
        const browser::EarlyEnd end = it->check();
        if (end.outcome == browser::EarlyEnd::undecided) {
            ++it;
            continue;
        }
        if (end.outcome != browser::EarlyEnd::stillRunning) {
            char line[160];
            platform::formatBounded(
                line, sizeof line, kEndedAtOnceFormat,
                end.outcome == browser::EarlyEnd::exited ? "exit status" : "signal", end.code);
            std::string text = line;
            if (browser::runsAsRoot()) text += kRootAdvice;
            earlyEndLines_.push_back(std::move(text));
            ready = true;
        }
        it = watches_.erase(it);
    }
    return ready;
}

std::size_t ChromeLauncher::browsersWatched() {
    std::lock_guard<std::mutex> lock(watchMutex_);
    return watches_.size();
}

void ChromeLauncher::logEarlyEnds() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        lines.swap(earlyEndLines_);
    }
    for (const std::string& line : lines) view_.appendLogText(line);
}

void ChromeLauncher::launch(const char* path, Caller caller) {
    const std::string address = pageAddress(path);
    browser::StartWatch watch;
    if (browser::startChrome(address.c_str(), &watch) != 0) {
        view_.appendLogText(kShellStartFailedText);
        // The stored location and the address go to the program as its path
        // and its one argument, not as one command line: a location with
        // blanks in it (as under "Program Files") or with shell characters
        // then cannot start a different program. Whether it starts is not
        // reported.
        const int started = browser::startDetached(myChromeLocation.c_str(), address.c_str());
        // Without Chrome the page would open nowhere: it goes to the default
        // browser then, after the lines above, whoever asked for it.
        if (started != 0) browser::openUrl(address.c_str());
        return;
    }
    if (caller == Caller::launcherButton) view_.appendLogText(kLaunchedText);
    if (watch.watching()) {
        std::lock_guard<std::mutex> lock(watchMutex_);
        watches_.push_back(std::move(watch));
    }
}
