// What recording and replaying need to know of the TUIO in one datagram:
// where its frames end (fseq), and whether its profiles still have anything
// alive. Read with the TUIO client's own guarded OSC reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tuiosend {

struct TuioContent {
    struct Fseq {
        std::string profile;  // the address, e.g. "/tuio/2Dcur"
        std::int32_t value;
        // Where the big-endian number stands in the datagram, or npos when
        // the message is laid out other than as "fseq" with one int32.
        std::size_t offset;
    };
    struct Alive {
        std::string profile;
        std::size_t count;  // session IDs in the list
    };
    // One per frame that ends in this datagram; for TUIO 2.0 one per frm
    // message (profile "/tuio2/frm"), its frame id as the value.
    std::vector<Fseq> fseqs;
    // TUIO 2.0's alv counts as the alive list of profile "/tuio2/".
    std::vector<Alive> alives;
    // The source and sensor size of the last TUIO 2.0 frm, if any.
    std::string frameSource;
    std::int32_t frameDimension = 0;
};

// The fseq and alive messages of a datagram, in order. A datagram that is
// not well-formed OSC holds none.
TuioContent readTuioContent(const char* data, std::size_t size);

// Overwrites the fseq number at `offset` (from readTuioContent) with value.
void writeFseq(char* data, std::size_t offset, std::int32_t value);

// One OSC bundle that ends a frame of `profile` with nothing alive: it
// lifts every cursor or object of that profile at a TUIO receiver.
std::string liftBundle(const std::string& profile, std::int32_t fseq);

// The same for TUIO 2.0: a frame of that source with an empty alv.
std::string liftBundle2(const std::string& source, std::int32_t dimension, std::int32_t frameId);

}  // namespace tuiosend
