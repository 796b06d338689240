// Runs the service tick when it has work, not on a beat: when the server's
// listening or client socket becomes readable, when the TUIO receive thread
// signals app.cursorsQueued, after each of the user's commands, and from
// timer1, which is armed single-shot for the moment core/tick_schedule.h
// names (automatic mode's next attempt, the handshake's deadline, a run to
// follow at once). With a page open and nobody touching, nothing runs.
#pragma once

#include <QObject>

#include "core/tick_schedule.h"

class QSocketNotifier;
class QTimer;

class TickScheduler : public QObject {
    Q_OBJECT
  public:
    // Takes over `timer` (the window's timer1), which from now on runs only
    // the ticks that are due at a moment.
    TickScheduler(QTimer& timer, QObject* parent);
    ~TickScheduler() override;
    TickScheduler(const TickScheduler&) = delete;
    TickScheduler& operator=(const TickScheduler&) = delete;

    // From the load handler: the first tick follows once it has returned.
    void start();
    // After a command of the user's, which may have opened or closed a
    // socket or switched automatic mode: watches follow the sockets at once,
    // and a tick runs soon. Does nothing before start().
    void commandRan();

  private:
    void runTick(TickSchedule::Wake by);
    void follow(const TickSchedule::Plan& plan);
    static void watch(QSocketNotifier& notifier, platform::net::Socket socket);

    QTimer& timer_;
    TickSchedule schedule_;
    QSocketNotifier* listenReady_ = nullptr;
    QSocketNotifier* clientReady_ = nullptr;
    QSocketNotifier* receiveSignal_ = nullptr;  // none if no wake-up could be made
    bool started_ = false;
};
