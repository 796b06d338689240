/*
 * A socket notifier on the requests' descriptor turns each wake-up into a window close from the
 * event loop.
 */
#include "window/qt/close_on_signal.h"

#include <QSocketNotifier>
#include <QWidget>

CloseOnSignal::CloseOnSignal(QWidget& window) : window_(window) {
    // Without a descriptor notifier_ stays null, which the destructor may delete.
    if (requests_.fd() < 0) return;
    notifier_ = new QSocketNotifier(requests_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignal::onSignal);
}

CloseOnSignal::~CloseOnSignal() {
    // Before requests_ closes the descriptor it watches.
    delete notifier_;
}

void CloseOnSignal::onSignal() {
    requests_.clear();
    window_.close();
}
