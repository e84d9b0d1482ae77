// The task table: claiming and giving back slots, telling live tasks from
// dead ones, and signalling them. All under the machine lock except where
// a function says otherwise.
#pragma once
#include "machine/segment.h"

#include <atomic>

namespace hosted::internal {

// The words of a task record that its owner, the tasks that signal it and
// signal handlers share without the lock (segment.h): the received bits,
// which are also the futex its owner sleeps on, the flag that it sleeps
// and the set it waits for. Changed from signal handlers too, so they must
// never take a lock.
static_assert(std::atomic_ref<ULONG>::is_always_lock_free);
static_assert(std::atomic_ref<ULONG>::required_alignment <= alignof(ULONG));
inline std::atomic_ref<ULONG> ReceivedWord(Task* task) { return std::atomic_ref<ULONG>(task->tc_SigRecvd); }
inline std::atomic_ref<ULONG> SleepingWord(Task* task) { return std::atomic_ref<ULONG>(task->tc_Sleeping); }
inline std::atomic_ref<ULONG> WaitedWord(Task* task) { return std::atomic_ref<ULONG>(task->tc_SigWait); }

Task* TaskAt(std::size_t index);
TaskState StateOf(const Task* task);
// The word that holds the slot's TaskState (for a journaled change).
ULONG* StateWord(const Task* task);
// How many messages of the task in slot `owner` `holder` has queued on its
// ports or holds (see ports.cpp): the arrivals less the departures, each a
// counter of its own that a journaled change moves up.
ULONG HeldCount(const Task* holder, std::size_t owner);
ULONG* ArrivalCount(const Task* holder, std::size_t owner);
ULONG* DepartureCount(const Task* holder, std::size_t owner);
// How many of `task`'s messages are away: those that left home less those
// back (segment.h).
ULONG AwayCount(const Task* task);

// True while the task's process lives. A task found dead is retired on the
// spot (see RetireTask).
bool IsTaskAlive(Task* task);
// Checks every live slot and retires the dead ones; returns how many live
// tasks remain.
std::size_t SweepDeadTasks();
// Without the lock: whether a sweep would find anything to do now (a slot
// whose task seems dead, a table that is not sound, a record that a dead
// thread left). A task that dies after the look is found by a later one.
bool SweepWouldRetire();
// Ends a task that died or detached: its public ports are withdrawn, the
// messages still queued on its ports are taken off them, those of other
// tasks that it held are dropped, and its arena is given back at once, or as soon as the last of
// its own messages still away at other tasks is dropped.
void RetireTask(Task* task);
// Ends again every task that a dead holder of the lock left half retired
// (a Zombie whose held messages were not all dropped, or whose arena was
// not given back although none of its messages is away): both steps are
// repeatable, so they are simply made again.
void FinishRetiringTasks();
// The first live task named `name` (a dead one found on the way is
// retired), or null. Takes the lock.
Task* FindLiveTask(const char* name);
// Claims a free slot for this process, under the lock: the one whose
// record this thread took the lock on, else another free one whose life
// mutex it can take; null when there is none.
Task* ClaimTaskSlot(const char* name);

// Sets `bits` on `task` and wakes it if it sleeps. Inside the machine lock
// the wake-up waits for the outermost unlock, so that the woken task does
// not meet the lock still held; `wakeNow` wakes at once. A deferred
// wake-up is owed through the task's owed-wake mutex, taken before the
// bits are set: should this thread die before it wakes the task, the
// kernel does. Lock-free and async-signal-safe when `wakeNow`.
void RaiseSignal(Task* task, ULONG bits, bool wakeNow);
// Inside the lock, before a change that raises signals on `task`: the
// wake-up is owed from now on, so that a kill inside the change leaves it
// to the kernel as one after it does (RaiseSignal then finds it owed).
// Nothing when it cannot be deferred (the raise then wakes at once).
void OweWakeUntilUnlock(Task* task);
// RaiseSignal for a journaled change (RaiseAction, journal.h): by its
// maker, the wake-up deferred; made again by recovery, at once.
void RaiseDeferred(Task* task, ULONG bits);
void RaiseReplayed(Task* task, ULONG bits);
// Sleeps, as this process's task, until a wake-up while its received word
// is still `current`, or until a thread that owes it a wake-up dies (then
// the machine is recovered from that thread, which may have died holding
// the lock, before this returns).
void SleepUntilSignalled(Task* self, ULONG current);
// Wakes, at the outermost unlock, every live task that sleeps with a
// signal it waits for already received: a wake-up that a task which died
// owed it (run by recovery and by every retire).
void WakePendingSleepers();
// The task this thread last woke from its sleep since the last call, or
// null when it woke none.
Task* TakeWokenSleeper();

}  // namespace hosted::internal
