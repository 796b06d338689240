/*
 * Keeps a small table of judgements about senders, searched from the front under one mutex.
 * remember() overwrites the entry that same() matches or adds one, so a key never has two, and a
 * full table gives up an entry. recall() copies a judgement out while it is fresh enough.
 */
#include "tuio/SenderHistory.h"

#include <algorithm>

namespace tuio {

bool SenderHistory::same(const Key& a, const Key& b) {
    return a.anyPort == b.anyPort && a.from.address == b.from.address &&
           (a.anyPort || a.from.port == b.from.port) && a.source == b.source;
}

void SenderHistory::remember(const Key& key, const Judgement& judgement,
                             Clock::time_point lastHeard) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : entries_) {
        if (same(e.key, key)) {
            e.judgement = judgement;
            // The time never moves back, even when a caller reports an older one, though the
            // judgement is replaced either way.
            e.lastHeard = std::max(e.lastHeard, lastHeard);
            return;
        }
    }
    if (entries_.size() < kKept) {
        entries_.push_back({key, judgement, lastHeard});
        return;
    }
    // The one heard longest ago makes room.
    auto oldest =
        std::min_element(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.lastHeard < b.lastHeard; });
    *oldest = {key, judgement, lastHeard};
}

bool SenderHistory::recall(const Key& key, Clock::time_point now, Judgement& judgement) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_) {
        if (!same(e.key, key)) continue;
        // An expired entry stays in the table until remember() refreshes or replaces it.
        if (now - e.lastHeard >= kKeptFor) return false;
        judgement = e.judgement;
        return true;
    }
    return false;
}

}  // namespace tuio
