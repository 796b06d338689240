// The system's own sentence for a Winsock or Win32 error number, for the
// Windows layer's error texts.
#pragma once

#include <string>

namespace platform::windows {

// "SENTENCE (error N)" in the user's language, as UTF-8 like every text the
// program logs; "Winsock error N" when the system has no sentence for it.
std::string errorText(int error);

}  // namespace platform::windows
