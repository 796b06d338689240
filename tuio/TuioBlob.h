// A blob: the outline of what touches the surface, as an oriented box.
#pragma once

#include "tuio/TuioTime.h"

namespace tuio {

class TuioBlob {
  public:
    TuioBlob(long sessionID, int blobID, float x, float y, float angle, float width, float height,
             float area);

    // The client's own small number, given as cursor numbers are
    // (tuio/CursorNumbers.h), from a number space of the blobs' own.
    int getBlobID() const { return blobID_; }
    long getSessionID() const { return sessionID_; }
    float getX() const { return x_; }
    float getY() const { return y_; }
    float getAngle() const { return angle_; }
    float getWidth() const { return width_; }
    float getHeight() const { return height_; }
    float getArea() const { return area_; }
    float getXSpeed() const { return xSpeed_; }
    float getYSpeed() const { return ySpeed_; }
    // The length of the velocity vector (X, Y).
    float getMotionSpeed() const;
    float getMotionAccel() const { return motionAccel_; }
    float getRotationSpeed() const { return rotationSpeed_; }
    float getRotationAccel() const { return rotationAccel_; }
    TuioTime getTuioTime() const { return time_; }

    // Used by the client while decoding.
    void setState(float x, float y, float angle, float width, float height, float area,
                  float xSpeed, float ySpeed, float rotationSpeed, float motionAccel,
                  float rotationAccel);
    void setTuioTime(TuioTime t) { time_ = t; }

  private:
    long sessionID_;
    int blobID_;
    float x_, y_, angle_, width_, height_, area_;
    float xSpeed_ = 0, ySpeed_ = 0, rotationSpeed_ = 0, motionAccel_ = 0, rotationAccel_ = 0;
    TuioTime time_;
};

}  // namespace tuio
