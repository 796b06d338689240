/*
 * Stores an object's latest state as given, with no range checks; speeds and accelerations stay
 * zero until the first setState, which leaves both IDs alone.
 */
#include "tuio/TuioObject.h"

#include <cmath>

namespace tuio {

TuioObject::TuioObject(long sessionID, int symbolID, float x, float y, float angle, int objectID)
    : sessionID_(sessionID),
      symbolID_(symbolID),
      objectID_(objectID),
      x_(x),
      y_(y),
      angle_(angle) {}

float TuioObject::getMotionSpeed() const {
    // Never negative, so direction is lost: speeds -3 and 4 give 5.
    return std::hypot(xSpeed_, ySpeed_);
}

// Leaves time_ unchanged; setTuioTime sets it separately.
void TuioObject::setState(int symbolID, float x, float y, float angle, float xSpeed, float ySpeed,
                          float rotationSpeed, float motionAccel, float rotationAccel) {
    symbolID_ = symbolID;
    x_ = x;
    y_ = y;
    angle_ = angle;
    xSpeed_ = xSpeed;
    ySpeed_ = ySpeed;
    rotationSpeed_ = rotationSpeed;
    motionAccel_ = motionAccel;
    rotationAccel_ = rotationAccel;
}

}  // namespace tuio
