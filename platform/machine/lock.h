// The machine lock behind Forbid/Permit and every shared structure: one
// word in the segment header that names the holder's thread, nested per
// thread. It is taken in user space; a taker that finds it held spins a
// little, then sleeps on it as a futex, and a release leaves it free for
// whoever comes first and wakes one sleeper, unless a sleeper has been
// overtaken for too long: then the release keeps it for that one. Every
// taker is recorded (lock.cpp)
// before it takes the word, so that a taker can check what the word names
// before it waits: a live recorded thread is waited for (one that is
// stopped is named on stderr once, after a second), a dead one died
// holding the lock (the taker takes it over and recovers), and anything
// else is damage. A record's thread holds a robust mutex for as long as
// the record is its own, so its identity never passes to another thread.
//
// While a thread holds it, while a start lays the machine out and while the
// process detaches, the catchable signals that would end or stop it
// (SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, and SIGINT until the attach routes it
// to Ctrl-C) are held back and take effect once the lock is given back: a
// program is never ended by them in the middle of a change. Once routed,
// SIGINT raises Ctrl-C on the task; from the start of the detach to the
// process's end it stays caught and raises nothing. SIGKILL cannot be held
// back; the journal (journal.h) covers it, and the next taker recovers what
// a dead holder left (docs/safety.md).
#pragma once
#include "machine/segment.h"

namespace hosted::internal {

// What the lock reaches of the layers above it, through this one hook:
// the recovery of a machine whose holder died (recovery.h installs it).
using RecoveryHook = void (*)(MachineHeader* machine);
void SetRecovery(RecoveryHook recovery);

// Takes the machine lock (nests). A lock left by a dead holder is taken
// over and the machine recovered (the hook): its journaled change is
// finished, and dead tasks are swept.
// Aborts when nothing is mapped; ends the program (one line, 20) when the
// machine is found damaged.
void LockMachine();
void UnlockMachine();
// The outermost UnlockMachine of a task that leaves: its life mutex `life`
// goes once the word is given back, before its record is cleared, so that
// its record names a live thread for as long as the word names it.
void UnlockMachineLettingGo(pthread_mutex_t* life);
// Under the lock, for the start that claims a task slot: the free slot
// whose record this thread took the lock on, now its task's (the slot's
// life mutex stays held); null when it took the lock on an entrant.
Task* AdoptBorrowedSlot();
// For Wait: gives up every level this thread holds and returns how many;
// RestoreMachineLock takes them back.
int ReleaseMachineLock();
void RestoreMachineLock(int depth);
void InitialiseMachineLock(MachineHeader* machine);
// Clears the records that dead entrants, and dead threads on slots that
// are not Live, left, under the lock (none of them holds it then); one
// claimed again meanwhile is left as it is. Run
// by every sweep of dead tasks, so that a record of a dead thread never
// outlives its TID long enough to name a live thread that reused it.
void ClearDeadEntrants();
// Without the lock: whether a record that ClearDeadEntrants would clear
// seems to be there.
bool StaleLockRecordSeen();
// Marks the calling thread as its process's task's own (the one that
// claimed the slot and holds its life mutex): only it takes the lock on
// the task's record.
void BecomeTaskThread();
// Actions that wait for this thread's outermost unlock (a wake-up asked
// for inside the lock, so that the woken task does not meet the lock
// still held), each made once per subject, in the order of the unlock.
using UnlockAction = void (*)(Task* subject);
bool DeferredUntilUnlock(UnlockAction action, const Task* subject);
// True while this thread holds the lock and has room for one more action.
bool RoomToDeferUntilUnlock();
void DeferUntilUnlock(UnlockAction action, Task* subject);
// True while this thread holds the lock.
bool HoldsMachineLock();
// In a forked child: the one thread there holds neither the lock, nor the
// actions asked for inside it, nor a stretch of held-back signals,
// whatever its parent's threads held.
void ForgetInheritedLock();

// Scope guard over LockMachine/UnlockMachine.
struct MachineLockGuard {
    MachineLockGuard() { LockMachine(); }
    ~MachineLockGuard() { UnlockMachine(); }
    MachineLockGuard(const MachineLockGuard&) = delete;
    MachineLockGuard& operator=(const MachineLockGuard&) = delete;
};


}  // namespace hosted::internal
