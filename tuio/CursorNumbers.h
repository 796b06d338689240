// The client's small cursor numbers (TuioCursor::getCursorID), kept apart
// from the tracker's session IDs so a page can index fingers from 0.
//
// A new cursor takes the count of live cursors, unless that count is not
// above the highest number in use and some numbers are free; then it takes
// the free number whose last cursor lay nearest to the new position. A
// removed cursor's number becomes free. Numbers of live cursors are always
// distinct.
#pragma once

#include <cstddef>
#include <map>
#include <set>

namespace tuio {

class CursorNumbers {
  public:
    // Gives the number for a new cursor at (x, y) and marks it in use.
    int take(float x, float y);
    // Frees the number of a removed cursor that last lay at (x, y).
    void release(int number, float x, float y);
    // Forgets every number, in use or free.
    void clear();

    std::size_t liveCount() const { return inUse_.size(); }

  private:
    struct Position {
        float x, y;
    };
    std::set<int> inUse_;
    // Every number handed out before and not in use now, with the position
    // of the cursor that last held it. All numbers up to the highest ever
    // handed out are either here or in use, which keeps take() from ever
    // giving out a number that is in use.
    std::map<int, Position> free_;
};

}  // namespace tuio
