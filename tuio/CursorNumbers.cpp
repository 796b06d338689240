#include "tuio/CursorNumbers.h"

#include <limits>

namespace tuio {

int CursorNumbers::take(float x, float y) {
    const int count = static_cast<int>(inUse_.size());
    const int highest = inUse_.empty() ? -1 : *inUse_.rbegin();
    int number = count;
    if (count <= highest && !free_.empty()) {
        // Distances in double: positions from the wire may be far outside 0..1
        // and their squares must not overflow into ties.
        double best = std::numeric_limits<double>::infinity();
        auto nearest = free_.begin();
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            const double dx = static_cast<double>(it->second.x) - x;
            const double dy = static_cast<double>(it->second.y) - y;
            const double d = dx * dx + dy * dy;
            if (d < best) {  // ties keep the lower number
                best = d;
                nearest = it;
            }
        }
        number = nearest->first;
    }
    // The count can be a number freed earlier (by the highest cursors going
    // away); once in use again it must no longer be offered as free, or a
    // later cursor would share it.
    free_.erase(number);
    inUse_.insert(number);
    return number;
}

void CursorNumbers::release(int number, float x, float y) {
    if (inUse_.erase(number) != 0) free_[number] = Position{x, y};
}

void CursorNumbers::clear() {
    inUse_.clear();
    free_.clear();
}

}  // namespace tuio
