// What a TuioClient tells its listener. All calls come from the client's
// receive thread, one at a time. The object passed belongs to the client and
// is valid only during the call.
#pragma once

#include "tuio/TuioBlob.h"
#include "tuio/TuioCursor.h"
#include "tuio/TuioObject.h"
#include "tuio/TuioTime.h"

namespace tuio {

class TuioListener {
  public:
    virtual ~TuioListener() = default;
    virtual void addTuioObject(const TuioObject& tobj) = 0;
    virtual void updateTuioObject(const TuioObject& tobj) = 0;
    virtual void removeTuioObject(const TuioObject& tobj) = 0;
    virtual void addTuioCursor(const TuioCursor& tcur) = 0;
    virtual void updateTuioCursor(const TuioCursor& tcur) = 0;
    virtual void removeTuioCursor(const TuioCursor& tcur) = 0;
    virtual void refresh(TuioTime frameTime) = 0;
    // Blobs came later; a listener that does not want them leaves these be.
    virtual void addTuioBlob(const TuioBlob&) {}
    virtual void updateTuioBlob(const TuioBlob&) {}
    virtual void removeTuioBlob(const TuioBlob&) {}
    // The client reads every datagram that waits before it looks for more:
    // the calls for such a batch come between these two, so a listener that
    // wakes another thread for what it heard can wake it once a batch.
    virtual void batchBegins() {}
    virtual void batchEnds() {}
};

}  // namespace tuio
