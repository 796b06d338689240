/*
 * Holds one blob's IDs, box and motion. The constructor leaves all motion at 0; setState() then
 * replaces everything but the IDs and the time, which setTuioTime() sets separately.
 */
#include "tuio/TuioBlob.h"

#include <cmath>

namespace tuio {

TuioBlob::TuioBlob(long sessionID, int blobID, float x, float y, float angle, float width,
                   float height, float area)
    : sessionID_(sessionID),
      blobID_(blobID),
      x_(x),
      y_(y),
      angle_(angle),
      width_(width),
      height_(height),
      area_(area) {}

float TuioBlob::getMotionSpeed() const {
    // Worked out at each call, so it follows setState(): speeds of 0.3 and 0.4 give 0.5.
    return std::hypot(xSpeed_, ySpeed_);
}

void TuioBlob::setState(float x, float y, float angle, float width, float height, float area,
                        float xSpeed, float ySpeed, float rotationSpeed, float motionAccel,
                        float rotationAccel) {
    x_ = x;
    y_ = y;
    angle_ = angle;
    width_ = width;
    height_ = height;
    area_ = area;
    xSpeed_ = xSpeed;
    ySpeed_ = ySpeed;
    rotationSpeed_ = rotationSpeed;
    motionAccel_ = motionAccel;
    rotationAccel_ = rotationAccel;
}

}  // namespace tuio
