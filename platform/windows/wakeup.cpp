// The wake-up as a manual-reset event: it stays signalled from the first
// signal() until clear(), so signals given in between count as one, like
// the eventfd counter on Linux.

#include "platform/wakeup.h"

#include <windows.h>

namespace platform {

Wakeup::Wakeup() : fd_(-1), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Wakeup::~Wakeup() {
    if (event_ != nullptr) ::CloseHandle(event_);
}

void Wakeup::signal() {
    if (event_ != nullptr) ::SetEvent(event_);
}

void Wakeup::clear() {
    if (event_ != nullptr) ::ResetEvent(event_);
}

}  // namespace platform
