// A tangible object (fiducial marker) on the surface.
#pragma once

#include "tuio/TuioTime.h"

namespace tuio {

class TuioObject {
  public:
    TuioObject(long sessionID, int symbolID, float x, float y, float angle, int objectID = 0);

    int getSymbolID() const { return symbolID_; }
    // The client's own small number, given as cursor numbers are
    // (tuio/CursorNumbers.h), from a number space of the objects' own.
    int getObjectID() const { return objectID_; }
    long getSessionID() const { return sessionID_; }
    float getX() const { return x_; }
    float getY() const { return y_; }
    float getAngle() const { return angle_; }
    float getXSpeed() const { return xSpeed_; }
    float getYSpeed() const { return ySpeed_; }
    // The length of the velocity vector (X, Y).
    float getMotionSpeed() const;
    float getMotionAccel() const { return motionAccel_; }
    float getRotationSpeed() const { return rotationSpeed_; }
    float getRotationAccel() const { return rotationAccel_; }
    TuioTime getTuioTime() const { return time_; }

    // Used by the client while decoding.
    void setState(int symbolID, float x, float y, float angle, float xSpeed, float ySpeed,
                  float rotationSpeed, float motionAccel, float rotationAccel);
    void setTuioTime(TuioTime t) { time_ = t; }

  private:
    long sessionID_;
    int symbolID_;
    int objectID_;
    float x_, y_, angle_;
    float xSpeed_ = 0, ySpeed_ = 0, rotationSpeed_ = 0, motionAccel_ = 0, rotationAccel_ = 0;
    TuioTime time_;
};

}  // namespace tuio
