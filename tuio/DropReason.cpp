/*
 * Turns a drop reason into fixed wording, as string literals that DropDetail::set() copies into
 * its own text.
 */
#include "tuio/DropReason.h"

namespace tuio {

const char* reasonText(DropReason reason) {
    switch (reason) {
        case DropReason::setNotFinite:
            return "set value is not a finite number";
        case DropReason::valueNotFinite:
            return "value is not a finite number";
        case DropReason::tooManySessions:
            return "too many sessions in one frame";
        case DropReason::aliveTooLong:
            return "alive list too long";
        case DropReason::noFrame:
            return "no /tuio2/frm before it";
        case DropReason::described:
            break;
    }
    // Never null, even for `described` or a value outside the enumeration, because
    // DropDetail::set() assigns the result to a std::string.
    return "";
}

}  // namespace tuio
