/*
 * Turns the calling thread's scheduler affinity mask into a list of processor numbers: bits 0 and
 * 2 give {0, 2}.
 */
#include "processors.h"

#include <sched.h>

namespace testsupport {

std::vector<int> UsableProcessors() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) return processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &usable)) processors.push_back(cpu);
    return processors;
}

}  // namespace testsupport
