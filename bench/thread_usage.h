// What each thread of a process costs over a span: its CPU time to the
// nanosecond (/proc/PID/task/TID/schedstat, where /proc/PID/stat counts in
// 10 ms ticks) and its context switches, voluntary (it waited) and not (it
// was preempted), with the thread's name. Where a process's CPU or wake-ups
// go, thread by thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace bench {

struct ThreadUsage {
    std::string name;
    double cpuNs = 0;
    long voluntary = 0, involuntary = 0;
};

// The process's threads now, by thread ID.
std::map<long, ThreadUsage> threadUsage(pid_t pid);

// The process's CPU over the span as a share of one core, from the threads'
// own clocks: those that started in it count from zero, those that ended in
// it are missing (threadReport names them).
double threadsCpuPct(const std::map<long, ThreadUsage>& before,
                     const std::map<long, ThreadUsage>& after, double seconds);

// One line per thread: its name, CPU share, and switches a second.
std::string threadReport(const std::map<long, ThreadUsage>& before,
                         const std::map<long, ThreadUsage>& after, double seconds,
                         const std::string& indent);

}  // namespace bench
