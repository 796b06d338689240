#include "window/qt/tick_scheduler.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "core/AppContainer.h"
#include "core/control.h"

namespace {

using Clock = TickSchedule::Clock;

// Without its wake-up (none could be made) the receive thread cannot say
// that a frame is queued: while a TUIO client is held the tick then comes
// this often, as it once did whenever a browser was connected.
constexpr std::chrono::milliseconds kWithoutReceiveSignal{1};

}  // namespace

TickScheduler::TickScheduler(QTimer& timer, QObject* parent) : QObject(parent), timer_(timer) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { runTick(TickSchedule::Wake::timer); });
    listenReady_ = new QSocketNotifier(QSocketNotifier::Read, this);
    connect(listenReady_, &QSocketNotifier::activated, this,
            [this] { runTick(TickSchedule::Wake::listenSocket); });
    clientReady_ = new QSocketNotifier(QSocketNotifier::Read, this);
    connect(clientReady_, &QSocketNotifier::activated, this,
            [this] { runTick(TickSchedule::Wake::clientSocket); });
    if (app.cursorsQueued.fd() >= 0) {
        receiveSignal_ = new QSocketNotifier(app.cursorsQueued.fd(), QSocketNotifier::Read, this);
        receiveSignal_->setEnabled(false);  // from start() on
        connect(receiveSignal_, &QSocketNotifier::activated, this,
                [this] { runTick(TickSchedule::Wake::receiveThread); });
    }
}

TickScheduler::~TickScheduler() = default;

void TickScheduler::start() {
    if (started_) return;
    started_ = true;
    if (receiveSignal_ != nullptr) receiveSignal_->setEnabled(true);
    follow(schedule_.runSoon(Clock::now()));
}

void TickScheduler::commandRan() {
    if (started_) follow(schedule_.runSoon(Clock::now()));
}

void TickScheduler::runTick(TickSchedule::Wake by) {
    // Taken back before the tick, not after: a frame the receive thread
    // queues while the tick runs signals again and gets a tick of its own.
    app.cursorsQueued.clear();
    schedule_.tickStarting(by);
    t_timerTick();
    follow(schedule_.tickEnded(Clock::now()));
}

void TickScheduler::follow(const TickSchedule::Plan& plan) {
    // Before the loop polls again: a socket the server has closed must not
    // stay watched.
    watch(*listenReady_, plan.listenSocket);
    watch(*clientReady_, plan.clientSocket);

    std::optional<Clock::duration> wait;
    const Clock::time_point now = Clock::now();
    if (plan.due) wait = std::max(Clock::duration::zero(), *plan.due - now);
    if (receiveSignal_ == nullptr && app.holdsTuioClient())
        wait =
            std::min<Clock::duration>(wait.value_or(kWithoutReceiveSignal), kWithoutReceiveSignal);
    if (!wait) {
        timer_.stop();
        return;
    }
    // Whole milliseconds, rounded up: a tick that came early would find its
    // moment not yet there and have to be armed again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
    timer_.start(int(std::min<decltype(ms)>(ms, 24 * 3600 * 1000)));
}

void TickScheduler::watch(QSocketNotifier& notifier, platform::net::Socket socket) {
    const bool wanted = socket != platform::net::kNoSocket;
    if (notifier.isEnabled() == wanted && (!wanted || notifier.socket() == socket)) return;
    notifier.setEnabled(false);
    if (!wanted) return;
    notifier.setSocket(socket);
    notifier.setEnabled(true);
}
