// QUORVEL_INLINE: for a helper that is a part of its one caller on the path
// of every message or frame, given a name for the reader's sake; inlined as
// if it were still written out there, so that naming it costs nothing.
#pragma once

#if defined(__GNUC__)
#define QUORVEL_INLINE [[gnu::always_inline]] inline
#else
#define QUORVEL_INLINE inline
#endif
