// What a page asks for in its opening handshake's request, beyond the
// handshake itself: read from the request line's target, as pure functions.
#pragma once

#include <string_view>

namespace websocket {

// True when the request's target has a query that names `objects`, with no
// value or any value but 0, false, no and off: ws://127.0.0.1:3334/?objects,
// /?objects=1, /game?x=2&objects. Such a page gets the object and blob lines
// besides the cursor lines. `requestHead` is the request as received, from
// its request line on; a request line that is not whole asks for nothing.
bool requestAsksForObjects(std::string_view requestHead);

}  // namespace websocket
