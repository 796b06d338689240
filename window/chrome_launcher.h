// The browser launcher: finds the Chrome browser, watches how many of its
// processes run, and starts it on the start page or a help page.
//
// Qt-free: the window gives it a view to append log text to and to enable the
// launcher button and show the browser's path; the platform layer
// (platform/browser.h) does the lookup, the counting and the starting.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser.h"

class ChromeLauncherView {
  public:
    virtual ~ChromeLauncherView() = default;
    // Appends text to the end of the message log, exactly, with no line break added.
    virtual void appendLogText(const std::string& text) = 0;
    virtual void setLaunchButtonEnabled(bool enabled) = 0;
    virtual void setChromeLocationText(const std::string& path) = 0;
};

class ChromeLauncher {
  public:
    explicit ChromeLauncher(ChromeLauncherView& view);

    // The two load steps, run once by the window's load handler.
    void locateChrome();
    void countAtLoad();
    // One tick of chrome_check_timer: count, then compare.
    void watcherTick();
    // The same tick in two halves, so the window can count the processes away
    // from its user-interface thread: the count itself, safe on any thread,
    // and what the tick does with it.
    static int32_t countChromeProcesses();
    void watcherTick(int32_t count);

    // The launcher button and the two help links. Each starts Chrome by its
    // name on its page; when that fails, it logs so and starts the stored
    // location instead, as a program with the address as its one argument.
    // When that fails too (no Chrome at all), the page opens in the
    // desktop's default browser, with nothing more logged.
    void chromeLaunchButton_Click();
    void troubleshooting_link_label_LinkClicked();  // "online manual"
    void linkLabel1_LinkClicked();                  // "online faq"

    // The browsers started by the button and the links are watched for their
    // first seconds (platform::browser::StartWatch): one that ends at once
    // with a failure, as Chrome does for root, is named in one log line
    // rather than passing for launched. Checking never waits and may run on
    // any thread (the counting thread does it); true when a line is ready,
    // which the next watcherTick puts in the log.
    bool checkStartedBrowsers();
    // Browsers still watched.
    std::size_t browsersWatched();

    // The page address for a path on the publisher's web site.
    static std::string pageAddress(const char* path);

    std::string myChromeLocation;     // empty until found
    int32_t myChromeInstances = 999;  // 999 until counted at load

  private:
    enum class Caller { launcherButton, helpLink };
    void launch(const char* path, Caller caller);
    void logEarlyEnds();
    ChromeLauncherView& view_;
    std::mutex watchMutex_;  // the two below, between the UI and the counting thread
    std::vector<platform::browser::StartWatch> watches_;
    std::vector<std::string> earlyEndLines_;
};
