// A TUIO time value: seconds and microseconds.
#pragma once

namespace tuio {

class TuioTime {
  public:
    TuioTime() = default;
    TuioTime(long seconds, long microseconds);

    long getSeconds() const { return seconds_; }
    long getMicroseconds() const { return microseconds_; }
    long getTotalMilliseconds() const { return seconds_ * 1000 + microseconds_ / 1000; }

    // Time since the first call in this process (the session's start).
    // Safe to call from any thread.
    static TuioTime getSessionTime();

  private:
    long seconds_ = 0;
    long microseconds_ = 0;
};

}  // namespace tuio
