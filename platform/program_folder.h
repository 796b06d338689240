// Where the running program's file lies, to find what ships beside it.
#pragma once

#include <string>

namespace platform {

// The folder of the running program's executable, as UTF-8 without a
// trailing separator; empty if the system does not say.
std::string programFolder();

}  // namespace platform
