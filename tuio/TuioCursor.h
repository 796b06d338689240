// A finger on the surface, as the TUIO client last saw it.
#pragma once

#include "tuio/TuioTime.h"

namespace tuio {

class TuioCursor {
  public:
    TuioCursor(long sessionID, int cursorID, float x, float y);

    int getCursorID() const { return cursorID_; }
    long getSessionID() const { return sessionID_; }
    float getX() const { return x_; }
    float getY() const { return y_; }
    float getXSpeed() const { return xSpeed_; }
    float getYSpeed() const { return ySpeed_; }
    // The length of the velocity vector (X, Y).
    float getMotionSpeed() const;
    float getMotionAccel() const { return motionAccel_; }
    TuioTime getTuioTime() const { return time_; }

    // Used by the client while decoding.
    void setState(float x, float y, float xSpeed, float ySpeed, float motionAccel);
    void setTuioTime(TuioTime t) { time_ = t; }

  private:
    long sessionID_;
    int cursorID_;
    float x_, y_;
    float xSpeed_ = 0, ySpeed_ = 0, motionAccel_ = 0;
    TuioTime time_;
};

}  // namespace tuio
