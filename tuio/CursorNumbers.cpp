#include "tuio/CursorNumbers.h"

#include <iterator>
#include <limits>

namespace tuio {

int CursorNumbers::take(float x, float y) {
    const int count = static_cast<int>(inUse_.size());
    const int highest = inUse_.empty() ? -1 : *inUse_.rbegin();
    int number = count;
    if (count <= highest && !free_.empty()) {
        // Distances in double: positions from the wire may be far outside 0..1
        // and their squares must not overflow into ties. A number whose place
        // is unknown is never nearer than a known one.
        double best = std::numeric_limits<double>::infinity();
        auto nearest = free_.begin();
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if (!it->second.known) continue;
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
    unfree(number);
    inUse_.insert(number);
    return number;
}

void CursorNumbers::unfree(int number) {
    if (free_.erase(number) == 0) {
        spare_.erase(number);
        return;
    }
    // free_ stays the lowest free numbers: the lowest spare one moves up.
    if (!spare_.empty()) {
        free_.emplace_hint(free_.end(), *spare_.begin(), Position{0, 0, false});
        spare_.erase(spare_.begin());
    }
}

void CursorNumbers::release(int number, float x, float y) {
    if (inUse_.erase(number) == 0) return;
    free_[number] = Position{x, y, true};
    if (free_.size() > kPlacesKept) {
        // The highest of them loses its place.
        const auto last = std::prev(free_.end());
        spare_.insert(last->first);
        free_.erase(last);
    }
}

void CursorNumbers::clear() {
    inUse_.clear();
    free_.clear();
    spare_.clear();
}

}  // namespace tuio
