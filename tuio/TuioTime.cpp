#include "tuio/TuioTime.h"

#include <chrono>

namespace tuio {

TuioTime::TuioTime(long seconds, long microseconds) {
    // Keep the microseconds within one second so getTotalMilliseconds() and
    // comparisons see one canonical form.
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    if (microseconds < 0) {
        microseconds += 1000000;
        --seconds;
    }
    seconds_ = seconds;
    microseconds_ = microseconds;
}

TuioTime TuioTime::getSessionTime() {
    using Clock = std::chrono::steady_clock;
    // A function-local static is initialised once, thread-safely, on first use.
    static const Clock::time_point start = Clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    return TuioTime(static_cast<long>(us.count() / 1000000),
                    static_cast<long>(us.count() % 1000000));
}

}  // namespace tuio
