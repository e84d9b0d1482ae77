// The machine lock behind Forbid/Permit and every shared structure: one
// process-shared, robust, recursive mutex in the segment header.
#include "machine/segment.h"

#include <cerrno>

namespace hosted::internal {
namespace {

// Levels this thread holds. Kept apart from the mutex's own count so that
// Wait can give them all up and take them back.
thread_local int tLockDepth = 0;

MachineHeader* RequireMapped() {
    MachineHeader* machine = MappedMachine();
    if (machine == nullptr) Fatal("exec call without an attached hosted machine");
    return machine;
}

}  // namespace

void InitialiseMachineLock(MachineHeader* machine) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&machine->lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

void LockMachine() {
    MachineHeader* machine = RequireMapped();
    const int rc = pthread_mutex_lock(&machine->lock);
    if (rc == EOWNERDEAD) {
        // Its holder died inside Forbid: take the lock over and clear up
        // after the dead.
        pthread_mutex_consistent(&machine->lock);
        ++tLockDepth;
        SweepDeadTasks();
        return;
    }
    if (rc != 0) Fatal("the machine lock cannot be taken");
    ++tLockDepth;
}

void UnlockMachine() {
    if (tLockDepth == 0) return;  // a Permit without Forbid
    --tLockDepth;
    pthread_mutex_unlock(&RequireMapped()->lock);
}

int ReleaseMachineLock() {
    const int depth = tLockDepth;
    while (tLockDepth > 0) UnlockMachine();
    return depth;
}

void RestoreMachineLock(int depth) {
    for (int i = 0; i < depth; ++i) LockMachine();
}

}  // namespace hosted::internal
