// FreeMemory: the bytes of the segment that no task holds, read by a task
// or, without attaching, by tools that watch the machine's memory.
#include "machine/segment.h"

#include <hosted/machine.h>

#include <sys/file.h>

namespace hosted {

std::size_t FreeMemory() {
    using namespace internal;
    if (IsAttached()) {
        MachineLockGuard lock;
        return AllocatorFreeMemory(Machine());
    }
    // The shared flock keeps an attaching process from re-initialising the
    // machine while it is read.
    int fd = -1;
    std::string error;
    if (!MapSegment(false, LOCK_SH, fd, error)) return 0;
    std::size_t free = 0;
    if (MachineIntact(MappedMachine())) {
        MachineLockGuard lock;
        free = AllocatorFreeMemory(MappedMachine());
    }
    UnmapSegment();
    ReleaseSegmentFile(fd);
    return free;
}

}  // namespace hosted
