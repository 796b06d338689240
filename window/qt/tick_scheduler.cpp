#include "window/qt/tick_scheduler.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "core/AppContainer.h"

TickScheduler::TickScheduler(QTimer& timer, TickRunner& ticks, QObject* parent)
    : QObject(parent), timer_(timer) {
    using Wake = TickSchedule::Wake;
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [&ticks] { ticks.run(Wake::timer); });
    listenReady_ = new QSocketNotifier(QSocketNotifier::Read, this);
    connect(listenReady_, &QSocketNotifier::activated, this,
            [&ticks] { ticks.run(Wake::listenSocket); });
    clientReady_ = new QSocketNotifier(QSocketNotifier::Read, this);
    connect(clientReady_, &QSocketNotifier::activated, this,
            [&ticks] { ticks.run(Wake::clientSocket); });
    if (app.cursorsQueued.fd() >= 0) {
        receiveSignal_ = new QSocketNotifier(app.cursorsQueued.fd(), QSocketNotifier::Read, this);
        receiveSignal_->setEnabled(false);  // once the ticks have started
        connect(receiveSignal_, &QSocketNotifier::activated, this,
                [&ticks] { ticks.run(Wake::receiveThread); });
    }
    ticks.attach(*this);
}

TickScheduler::~TickScheduler() = default;

void TickScheduler::follow(const TickSchedule::Plan& plan, bool) {
    using Clock = TickSchedule::Clock;
    if (receiveSignal_ != nullptr) receiveSignal_->setEnabled(true);
    // Before the loop polls again: a socket the server has closed must not
    // stay watched.
    watch(*listenReady_, plan.listenSocket);
    watch(*clientReady_, plan.clientSocket);
    if (!plan.due) {
        timer_.stop();
        return;
    }
    // Whole milliseconds, rounded up: a tick that came early would find its
    // moment not yet there and have to be armed again.
    const Clock::duration wait = std::max(Clock::duration::zero(), *plan.due - Clock::now());
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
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
