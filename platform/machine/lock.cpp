// The machine lock (see lock.h).
#include "machine/lock.h"

#include "machine/arena.h"
#include "machine/journal.h"
#include "machine/ports.h"
#include "machine/tasks.h"
#include "process/process.h"

#include <hosted/faults.h>
#include <hosted/machine.h>

#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstdio>

namespace hosted::internal {
namespace {

// Levels this thread holds; the mutex itself is taken once.
thread_local int tLockDepth = 0;

MachineHeader* RequireMapped() {
    MachineHeader* machine = MappedMachine();
    if (machine == nullptr) Fatal("exec call without an attached hosted machine");
    return machine;
}

// Its holder died inside the lock: finish what it was changing, then
// clear up after every dead task.
void RecoverMachine(MachineHeader* machine) {
    if (!ReplayJournal(machine)) MarkMachineBroken("the journal");
    FinishReleasingArenas();
    if (!ChunkTableSound()) MarkMachineBroken("the chunk table");
    if (!PublicPortListSound()) MarkMachineBroken("the public port list");
    FinishRetiringTasks();
    SweepDeadTasks();
    // The holder may have died with wake-ups still owed.
    WakePendingSleepers();
}

// Changes under the lock take well under a microsecond, while sleeping on
// a held lock and being woken costs tens. So a taker first tries for a
// short while before it sleeps.
constexpr int kTriesBeforeSleep = 256;

// Tried with pthread_mutex_trylock, the mutex's public interface; the
// lock hands itself to its longest sleeper at each release (priority
// inheritance), so that a task that sleeps is never overtaken for good by
// tasks that keep trying.
int TakeMutex(pthread_mutex_t* mutex) {
    for (int i = 0; i < kTriesBeforeSleep; ++i) {
        const int rc = pthread_mutex_trylock(mutex);
        if (rc != EBUSY) return rc;
        __builtin_ia32_pause();
    }
    return pthread_mutex_lock(mutex);
}

}  // namespace

void InitialiseMachineLock(MachineHeader* machine) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&machine->lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

void LockMachine() {
    MachineHeader* machine = RequireMapped();
    if (tLockDepth++ > 0) return;
    // Held back only once the lock is held: a program that waits for the
    // lock can still be ended.
    const int rc = TakeMutex(&machine->lock);
    EnterCritical();
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&machine->lock);
        RecoverMachine(machine);
    } else if (rc != 0) {
        Fatal("the machine lock cannot be taken");
    }
    if (machine->broken != 0) RefuseBrokenMachine();
}

void UnlockMachine() {
    if (tLockDepth == 0) return;  // a Permit without Forbid
    if (--tLockDepth > 0) return;
    pthread_mutex_unlock(&RequireMapped()->lock);
    KillPoint("Lock.Unlocked");
    FlushDeferredWakes();
    LeaveCritical();
}

bool HoldsMachineLock() { return tLockDepth > 0; }

void ForgetInheritedLock() {
    tLockDepth = 0;
    ForgetDeferredWakes();
    ForgetCriticalStretches();
}

int ReleaseMachineLock() {
    const int depth = tLockDepth;
    if (depth > 0) {
        tLockDepth = 1;
        UnlockMachine();
    }
    return depth;
}

void RestoreMachineLock(int depth) {
    if (depth == 0) return;
    LockMachine();
    tLockDepth = depth;
}

void RefuseBrokenMachine() {
    std::fprintf(stderr, "%s: %s\n", ProgramBaseName(), DamagedMachineText().c_str());
    _exit(20);
}

void MarkMachineBroken(const char* what) {
    MachineHeader* machine = RequireMapped();
    machine->broken = 1;
    std::fprintf(stderr, "%s: %s\n", ProgramBaseName(), DamagedMachineText({}, what).c_str());
    _exit(20);
}

}  // namespace hosted::internal
