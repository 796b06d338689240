// The service tick on Qt's event loop: the adapter from the tick's schedule
// (window/tick_runner.h) to socket notifiers for the server's listening and
// client sockets and the TUIO receive thread's wake-up, and to timer1, armed
// single-shot for the moment the schedule names.
#pragma once

#include <QObject>

#include "window/tick_runner.h"

class QSocketNotifier;
class QTimer;

class TickScheduler : public QObject, public TickRunner::Loop {
    Q_OBJECT
  public:
    // Takes over `timer` (the window's timer1), which from now on runs only
    // the ticks that are due at a moment, and runs `ticks` on the loop.
    TickScheduler(QTimer& timer, TickRunner& ticks, QObject* parent);
    ~TickScheduler() override;
    TickScheduler(const TickScheduler&) = delete;
    TickScheduler& operator=(const TickScheduler&) = delete;

    void follow(const TickSchedule::Plan& plan, bool withoutWakeup) override;

  private:
    static void watch(QSocketNotifier& notifier, platform::net::Socket socket);

    QTimer& timer_;
    QSocketNotifier* listenReady_ = nullptr;
    QSocketNotifier* clientReady_ = nullptr;
    QSocketNotifier* receiveSignal_ = nullptr;  // none if no wake-up could be made
};
