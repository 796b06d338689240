// Why a TUIO message was dropped. The decoder decides by the reason what to
// tell (an alive list too long is told to the operator, once per sender);
// the diagnostic line shows its text. Where oscpack found the fault, or the
// message holds a command TUIO does not have, the text is that instead.
#pragma once

#include <string>

namespace tuio {

enum class DropReason {
    described,        // the text says it: oscpack's words, or the unknown command
    setNotFinite,     // a 1.1 set message's value is not a finite number
    valueNotFinite,   // a TUIO 2.0 component's value is not a finite number
    tooManySessions,  // the frame already holds FrameLimits::kMaxSessions others
    aliveTooLong,     // an alive list names more than FrameLimits::kMaxSessions
    noFrame,          // a TUIO 2.0 component with no "/tuio2/frm" before it
};

// The text of each reason but `described`, written here only.
const char* reasonText(DropReason reason);

// A dropped message's reason, and the text the diagnostic shows for it.
struct DropDetail {
    DropReason reason = DropReason::described;
    std::string text;

    void set(DropReason r) {
        reason = r;
        text = reasonText(r);
    }
    void describe(const char* what) {
        reason = DropReason::described;
        text = what;
    }
    void clear() {
        reason = DropReason::described;
        text.clear();
    }
    const char* c_str() const { return text.c_str(); }
};

}  // namespace tuio
