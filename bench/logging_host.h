// What quorvel-bench-logging-host prints once "Exhaustive logging" is on, so
// the benchmark streams only after the switch has taken effect.
#pragma once

namespace bench {

inline constexpr char kLoggingOnLine[] = "quorvel-bench-logging-host: Exhaustive logging on";

}  // namespace bench
