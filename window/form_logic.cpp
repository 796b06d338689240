#include "window/form_logic.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <utility>

#include "core/AppContainer.h"
#include "core/control.h"
#include "platform/browser.h"
#include "platform/crypto.h"
#include "platform/error_text.h"
#include "platform/log_file.h"
#include "platform/output.h"
#include "window/control_tables.h"
#include "window/display_text.h"
#include "window/port_text.h"
#include "window/window_texts.h"

namespace texts = window_texts;
using display_text::fromAscii;
using display_text::fromBytes;

std::optional<StatusColour> statusColour(int32_t colorCode) {
    switch (colorCode) {
        case WindowOperations::colorControl:
            return StatusColour{true, 0, 0, 0};
        case WindowOperations::colorCyan:
            return StatusColour{false, 0, 255, 255};
        case WindowOperations::colorGreen:
            return StatusColour{false, 0, 128, 0};
        case WindowOperations::colorYellow:
            return StatusColour{false, 255, 255, 0};
        default:
            return std::nullopt;
    }
}

FormLogic::FormLogic() = default;

FormLogic::~FormLogic() {
    // The count's thread ends first: nothing is handed to a window going away.
    myChromeCount.reset();
    // Nothing may reach a window that no longer exists.
    if (Form1Instance::theInstance() == this) Form1Instance::setTheInstance(nullptr);
}

// --- lifecycle ---------------------------------------------------------------

void FormLogic::startChromeCount(std::function<void(int32_t)> deliver) {
    // Counting reads every process on the machine, a few milliseconds in
    // which no service tick could run and touch events would wait. So the
    // count is taken on a thread of its own, with its clock there too: an
    // idle window is not woken for it, only when a count has changed.
    // The browsers just started are checked there too: one that ended at
    // once is reported with the next count.
    myChromeCount = std::make_unique<BackgroundCount>(
        &ChromeLauncher::countChromeProcesses, std::move(deliver), kChromeCheckInterval,
        [this] { return launcher.checkStartedBrowsers(); });
}

void FormLogic::loadOnce() {
    if (!myLoaded) {
        myLoaded = true;
        Form1_Load();
        // The digest's first use sets the algorithm up (OpenSSL fetches it
        // from its provider: most of a millisecond), which the first page's
        // handshake would otherwise wait for.
        unsigned char digest[platform::crypto::kSha1Size];
        platform::crypto::sha1("", 0, digest);
    }
}

void FormLogic::Form1_Load() {
    msgTxt(texts::kFormLoaded);
    // The service tick starts; its first tick comes after this handler.
    myTicks.start();
    launcher.locateChrome();
    launcher.countAtLoad();
}

// --- the message log ---------------------------------------------------------

void FormLogic::enterLog(const std::u16string& text) {
    myLog.enter(text);
    if (!myLogFlushAsked) myLogFlushAsked = askForLogFlush();
}

void FormLogic::enterLogMessage(const std::u16string& msg) {
    myLog.enterMessage(msg);
    if (!myLogFlushAsked) myLogFlushAsked = askForLogFlush();
}

void FormLogic::flushLogInto(LogBox& box) {
    myLogFlushAsked = false;
    myLog.flushInto(box);
}

void FormLogic::copyLogToStandardOutput() {
    // Through the queued writer: a reader that stops reading holds up
    // nothing here.
    copyLogTo([](const std::string& line) { return platform::output::standardOutput().put(line); });
}

void FormLogic::copyLogTo(LogMirror::Write write) {
    if (myLog.copying()) return;
    myLog.copyTo(std::move(write), logBoxText());
    // The open line goes out once the loop is back.
    if (!myLogFlushAsked) myLogFlushAsked = askForLogFlush();
}

void FormLogic::msgTxt(const char* msg) {
    enterLogMessage(fromBytes(msg));
}

void FormLogic::appendLogText(const std::string& text) {
    enterLog(fromBytes(text));
}

// --- status labels, buttons and tray -----------------------------------------

void FormLogic::showStatus(const char* advanced, const char* basic, const std::u16string& text,
                           int32_t colorCode) {
    // Both labels of a pair always together: no view shows a stale state.
    showLabelText(advanced, text);
    showLabelText(basic, text);
    if (const std::optional<StatusColour> colour = statusColour(colorCode)) {
        paintLabel(advanced, *colour);
        paintLabel(basic, *colour);
    }
}

void FormLogic::setStatusLabel(const char* lab, int32_t colorCode) {
    showStatus("status_label", "basic_mode_websock_status", fromBytes(lab), colorCode);
}

void FormLogic::setTuioLabel(const char* lab, int32_t colorCode) {
    showStatus("tuioStatusLabel", "basic_mode_tuio_status", fromBytes(lab), colorCode);
    if (const char* text = texts::notificationText(colorCode)) updateNotifyIconText(text);
}

void FormLogic::updateNotifyIconText(const char* msg) {
    const std::u16string text = fromBytes(msg);
    setTrayToolTip(text);
    // Without a notification area the minimised window stays on the taskbar
    // and there is no icon to show a balloon from.
    if (windowMinimised() && showTrayIcon()) showBalloon(fromAscii(texts::kTrayTitle), text);
}

void FormLogic::modifyListenButton(bool flag) {
    enableControl("listen_button", flag);
}
void FormLogic::modifyCloseServerButton(bool flag) {
    enableControl("close_server_button", flag);
}
void FormLogic::modifyConnectTuioButton(bool flag) {
    enableControl("connect_button", flag);
}

void FormLogic::setLaunchButtonEnabled(bool enabled) {
    enableControl("chromeLaunchButton", enabled);
}

void FormLogic::setChromeLocationText(const std::string& path) {
    showLabelText("chromeLocationLabel", fromBytes(path));
}

// --- the command line ----------------------------------------------------------

void FormLogic::applyCommandLine(const CommandLine& options) {
    // First, so the file's copy begins where the log begins; once.
    if (!options.logFile.empty() && myLogFile.empty()) {
        std::string error;
        if (platform::log_file::open(options.logFile, error)) {
            myLogFile = options.logFile;
            myLog.alsoCopyTo(
                [](const std::string& line) { return platform::log_file::writer()->put(line); },
                logBoxText());
            if (!myLogFlushAsked) myLogFlushAsked = askForLogFlush();
        } else {
            msgTxt(error.c_str());
        }
    }
    if (options.listenAddress) app.server.listenAddress = *options.listenAddress;
    app.server.allowedOrigins = options.allowedOrigins;
    // TUIO input: for each client made from now on.
    app.sendObjects = options.objects;
    app.tuioFrom = options.tuioFrom;
    if (options.tuioListenAddress) app.tuioListenAddress = *options.tuioListenAddress;
    if (options.liftAfterSeconds) {
        if (std::isinf(*options.liftAfterSeconds))
            app.tuioLiftRule = tuio::LiftRule{tuio::LiftRule::Kind::never, {}};
        else
            app.tuioLiftRule =
                tuio::LiftRule{tuio::LiftRule::Kind::after,
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(*options.liftAfterSeconds))};
    }
    if (options.pages) app.server.pageLimit = *options.pages;
    app.server.objectLinesToAll = options.objects;
    if (options.tuioWsPort) {
        app.tuioWsPort = *options.tuioWsPort;
        app.tuioWs.listenAddress = app.server.listenAddress;
        app.tuioWs.allowedOrigins = options.allowedOrigins;
    }
    if (options.wsPort)
        setControlText("server_port_textbox", fromAscii(std::to_string(*options.wsPort).c_str()));
    if (options.tuioPort)
        setControlText("tuio_port_textbox", fromAscii(std::to_string(*options.tuioPort).c_str()));
    // As a click on the box would: its handler runs when the state changes.
    if (options.manual && isChecked("automatic_check_box")) {
        setChecked("automatic_check_box", false);
        autoModeCheckChange(false);
    }
    if (options.logTraffic && !isChecked("log_traffic_check_box")) {
        setChecked("log_traffic_check_box", true);
        logTUIOTraffic(true);
    }
}

void FormLogic::openLogFolder() {
    if (myLogFile.empty()) return;
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::u8path(myLogFile);
    std::filesystem::path folder = std::filesystem::absolute(file, ec).parent_path();
    if (ec || folder.empty()) folder = file.parent_path();
    const std::string where = folder.u8string();
    const int error = platform::browser::openFolder(where.c_str());
    if (error != 0) {
        const std::string line =
            "The log folder " + where + " could not be opened: " + platform::errorText(error) + '.';
        msgTxt(line.c_str());
    }
}

void FormLogic::loadWithoutShowing() {
    loadOnce();
    sayTuioWaitsForPage();
}

void FormLogic::sayTuioWaitsForPage() {
    // A tracker started before any page would see its frames go nowhere,
    // with nothing in the log to say why.
    if (app.automaticMode) msgTxt(texts::kTuioWaitsForPage);
}

// --- user commands -----------------------------------------------------------

std::optional<int32_t> FormLogic::readPort(const char* box, const char* badPortFormat) {
    const std::string text = boxText(box);
    if (const std::optional<int32_t> port = parsePortNumber(text)) return port;
    // Through the window operations, as the core's lines go: automatic mode,
    // which asks again on every attempt, shows a line that repeats only once
    // (and counts the rest), a click always answers.
    std::string line = badPortFormat;
    const std::size_t at = line.find("%1");
    if (at != std::string::npos) line.replace(at, 2, text);
    Form1Instance::theInstance()->msgTxt(line.c_str());
    return std::nullopt;
}

void FormLogic::listenCommand() {
    if (const auto port = readPort("server_port_textbox", texts::kBadServerPort))
        t_listenButtonClick(*port);
}

void FormLogic::connectTuioCommand() {
    if (const auto port = readPort("tuio_port_textbox", texts::kBadTuioPort)) t_tuio_connect(*port);
}

void FormLogic::commandRan() {
    // A command may open or close a socket or switch automatic mode: the
    // tick follows at once.
    myTicks.commandRan();
}

void FormLogic::listenButtonClick() {
    listenCommand();
    commandRan();
}
void FormLogic::fake_listenButtonClick() {
    listenCommand();
}
void FormLogic::connect_to_tuio_button_click() {
    connectTuioCommand();
    commandRan();
}
void FormLogic::fake_connect_to_tuio_button_click() {
    connectTuioCommand();
}

void FormLogic::closeServerButtonClick() {
    t_shutdown();
    commandRan();
}

void FormLogic::discoTuioButtonClick() {
    t_tuio_disconnect();
    commandRan();
}

void FormLogic::logTUIOTraffic(bool checked) {
    t_changeLogTraffic(checked);
    commandRan();
}

void FormLogic::autoModeCheckChange(bool checked) {
    if (checked)
        t_startAutomaticMode();
    else
        t_stopAutomaticMode();
    commandRan();
}

void FormLogic::forceSendEnterReleased() {
    const std::string text = boxText("textBox1");
    t_force(text.c_str());
    commandRan();  // a failed send has closed the browser's socket
}

void FormLogic::advancedButton_Click() {
    if (panelShown(window_tables::kBasicViewPanel)) {
        showPanel(window_tables::kBasicViewPanel, false);
        setControlText("advancedButton", fromAscii(texts::kCloseConfiguration));
    } else {
        showPanel(window_tables::kBasicViewPanel, true);
        setControlText("advancedButton", fromAscii(texts::kAdvancedConfiguration));
    }
    applyView();
}

void FormLogic::applyView() {
    // Positions and sizes stay the design's: only what is seen changes.
    const bool basic = panelShown(window_tables::kBasicViewPanel);
    for (const window_tables::Control* row :
         window_tables::coveredBy(window_tables::kBasicViewPanel))
        showControl(row->name, !basic);
}
