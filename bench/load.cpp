// What the loaded benchmarks share: the processors this process may run
// on, processor time from the scheduler's account, context switches, and a
// machine kept busy on every one of those processors.
#include <sched.h>

#include <sstream>

#include "bench/benchmarks.h"
#include "bench/scratch.h"

namespace bench {

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

std::optional<double> ProcessorNanoseconds(pid_t pid) {
    const std::string path = pid == 0 ? "/proc/thread-self/schedstat" : "/proc/" + std::to_string(pid) + "/schedstat";
    std::istringstream fields(ReadWholeFile(path));
    double nanoseconds = 0;
    if (!(fields >> nanoseconds)) return std::nullopt;
    return nanoseconds;
}

std::optional<double> ContextSwitches(pid_t pid) {
    const std::string path = pid == 0 ? "/proc/thread-self/status" : "/proc/" + std::to_string(pid) + "/status";
    std::istringstream lines(ReadWholeFile(path));
    double total = 0;
    int found = 0;
    std::string field;
    while (lines >> field) {
        if (field != "voluntary_ctxt_switches:" && field != "nonvoluntary_ctxt_switches:") continue;
        double count = 0;
        if (!(lines >> count)) return std::nullopt;
        total += count;
        ++found;
    }
    if (found != 2) return std::nullopt;
    return total;
}

BusyLoad::BusyLoad(std::chrono::seconds bound) {
    const int count = UsableProcessors();
    for (int i = 0; i < count; ++i) {
        busy_.push_back(std::make_unique<Peer>(std::vector<std::string>{"busy", std::to_string(bound.count())}));
        if (!busy_.back()->Ready()) return;
    }
    running_ = true;
}

}  // namespace bench
