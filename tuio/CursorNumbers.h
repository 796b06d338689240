// The client's small cursor numbers (TuioCursor::getCursorID), kept apart
// from the tracker's session IDs so a page can index fingers from 0.
//
// A new cursor takes the count of live cursors, unless that count is not
// above the highest number in use and some numbers are free; then it takes
// the free number whose last cursor lay nearest to the new position. A
// removed cursor's number becomes free. Numbers of live cursors are always
// distinct.
//
// The search for the nearest is bounded: only the kPlacesKept lowest free
// numbers keep the place their last cursor lay; a free number above them is
// a place-less one, taken only when it is the count or when every number
// searched is place-less too (then the lowest). No surface frees that many
// numbers at once, so for a real one the rule above holds exactly; a sender
// that frees thousands of numbers costs each added cursor kPlacesKept
// distances at most, not thousands.
#pragma once

#include <cstddef>
#include <map>
#include <set>

namespace tuio {

class CursorNumbers {
  public:
    static constexpr std::size_t kPlacesKept = 256;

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
        bool known;
    };
    // Takes `number` out of the free ones, wherever it is.
    void unfree(int number);

    std::set<int> inUse_;
    // Every number handed out before and not in use now is in one of the
    // two. All numbers up to the highest ever handed out are either free or
    // in use, which keeps take() from ever giving out a number that is in
    // use.
    // The lowest free numbers, at most kPlacesKept, with the position of the
    // cursor that last held each (unknown for one that came from spare_).
    std::map<int, Position> free_;
    // The free numbers above every one in free_, only while free_ is full.
    std::set<int> spare_;
};

}  // namespace tuio
