/*
 * Reads per-thread counters from /proc and turns two such readings into rates. The counters are
 * running totals, so a caller takes one reading at each end of a span and passes both, with the
 * span's length in seconds, to the CPU sum or the text report. Both match threads by ID and keep
 * no state between calls.
 */
#include "bench/thread_usage.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace bench {

std::map<long, ThreadUsage> threadUsage(pid_t pid) {
    std::map<long, ThreadUsage> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    // A process that is already gone gives an empty map, not an error.
    if (!d) return threads;
    while (const dirent* e = readdir(d)) {
        // Skips "." and "..": the thread directories are named by number.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string task = dir + "/" + e->d_name;
        ThreadUsage u;
        std::getline(std::ifstream(task + "/comm"), u.name);
        std::ifstream(task + "/schedstat") >> u.cpuNs;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            // Matching from position 0 keeps the "nonvoluntary" line out of this branch; 24 is the
            // label's length, so atol starts right after the colon.
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0)
                u.voluntary = std::atol(line.c_str() + 24);
            else if (line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0)
                u.involuntary = std::atol(line.c_str() + 27);
        }
        threads[std::atol(e->d_name)] = u;
    }
    closedir(d);
    return threads;
}

double threadsCpuPct(const std::map<long, ThreadUsage>& before,
                     const std::map<long, ThreadUsage>& after, double seconds) {
    double ns = 0;
    for (const auto& [tid, u] : after) {
        const auto was = before.find(tid);
        ns += u.cpuNs - (was == before.end() ? 0 : was->second.cpuNs);
    }
    // With one thread going from 2.5e9 to 3.0e9 ns over 2 seconds, 0.5 s of CPU gives 25; several
    // busy threads can pass 100.
    return ns / 1e9 / seconds * 100;
}

std::string threadReport(const std::map<long, ThreadUsage>& before,
                         const std::map<long, ThreadUsage>& after, double seconds,
                         const std::string& indent) {
    std::string out;
    char line[192];
    for (const auto& [tid, u] : after) {
        const auto was = before.find(tid);
        const ThreadUsage zero;
        const ThreadUsage& b = was == before.end() ? zero : was->second;
        std::snprintf(
            line, sizeof line,
            "%s%-16s %7ld: CPU %6.3f %%, switches %6.1f /s waiting, %6.1f /s "
            "preempted%s\n",
            indent.c_str(), u.name.c_str(), tid, (u.cpuNs - b.cpuNs) / 1e9 / seconds * 100,
            (u.voluntary - b.voluntary) / seconds, (u.involuntary - b.involuntary) / seconds,
            was == before.end() ? " (started in the span)" : "");
        out += line;
    }
    // A thread missing from the later reading has no final totals, so it gets a line without
    // rates.
    for (const auto& [tid, u] : before) {
        if (after.count(tid)) continue;
        std::snprintf(line, sizeof line, "%s%-16s %7ld: ended in the span\n", indent.c_str(),
                      u.name.c_str(), tid);
        out += line;
    }
    return out;
}

}  // namespace bench
