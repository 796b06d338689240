// Closes the window when the system asks the program to end.
//
// A desktop session that logs out, a service manager or a plain `kill` sends
// SIGTERM (and a terminal SIGINT or SIGHUP). Each of them is turned into a
// normal close of the window on the user-interface thread, so the program
// ends the way it does when the user closes it: the message loop ends, the
// TUIO receive thread is stopped and the exit code is 0.
#pragma once

#include <QObject>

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
    QSocketNotifier* notifier_ = nullptr;
};
