// Closes the window when the system asks the program to end.
//
// Each termination request (platform/signals.h) is turned into a normal
// close of the window on the user-interface thread, so the program ends the
// way it does when the user closes it: the message loop ends, the TUIO
// receive thread is stopped and the exit code is 0.
#pragma once

#include <QObject>

#include "platform/signals.h"

class QSocketNotifier;
class QWidget;

class CloseOnSignal : public QObject {
    Q_OBJECT
  public:
    explicit CloseOnSignal(QWidget& window);
    ~CloseOnSignal() override;
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

  private:
    void onSignal();
    QWidget& window_;
    platform::TerminationRequests requests_;
    QSocketNotifier* notifier_ = nullptr;
};
