#include "core/event_line.h"

#include "core/texts.h"
#include "platform/format.h"

int formatEventLine(const BasicCursor& cursor, char* buf, std::size_t size) {
    // The ID goes first although the record keeps the letter first: the pages
    // written for this system split the line in this order.
    return platform::formatBounded(buf, size, coretext::kEventLine, cursor.id.c_str(),
                                   cursor.op.c_str(), static_cast<double>(cursor.x),
                                   static_cast<double>(cursor.y));
}
