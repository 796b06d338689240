// The event line: the whole payload of the frame that carries one cursor
// event to the browser, "<id>,<op>,<x>,<y>", e.g. 0,A,0.500000,0.250000.
// With --objects (or a page that asks), objects and blobs have lines of
// their own: "o<n>,<op>,<x>,<y>,<symbol>,<angle>" and
// "b<n>,<op>,<x>,<y>,<angle>,<width>,<height>,<area>", numbers as "%f"
// writes them but for the symbol ("%d").
#pragma once

#include <cstddef>

#include "core/AppContainer.h"

// Formats the record's event line into buf (size bytes; the tick uses 126),
// cut to fit as a bounded printf cuts, and always terminated.
// The decimal separator is a point whatever locale the process runs in.
// Returns the length written.
int formatEventLine(const BasicCursor& cursor, char* buf, std::size_t size);
