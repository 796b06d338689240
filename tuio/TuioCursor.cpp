/*
 * Keeps a cursor's ids from construction, while each update replaces position and motion together.
 */
#include "tuio/TuioCursor.h"

#include <cmath>

namespace tuio {

TuioCursor::TuioCursor(long sessionID, int cursorID, float x, float y)
    : sessionID_(sessionID), cursorID_(cursorID), x_(x), y_(y) {}

// Direction is lost: speeds 3 and -4 give 5.
float TuioCursor::getMotionSpeed() const {
    return std::hypot(xSpeed_, ySpeed_);
}

// Leaves time_ unchanged; setTuioTime sets it separately.
void TuioCursor::setState(float x, float y, float xSpeed, float ySpeed, float motionAccel) {
    x_ = x;
    y_ = y;
    xSpeed_ = xSpeed;
    ySpeed_ = ySpeed;
    motionAccel_ = motionAccel;
}

}  // namespace tuio
