// The task table (see tasks.h).
#include "machine/tasks.h"

#include "machine/arena.h"
#include "machine/journal.h"
#include "machine/lock.h"
#include "machine/ports.h"

#include <hosted/faults.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace hosted::internal {
namespace {

// Bits 0 to 15 belong to the system (the breaks among them).
constexpr ULONG kSystemSignals = 0x0000ffff;

// The task this thread last woke from its sleep, until asked.
thread_local Task* tWokenSleeper = nullptr;

pthread_mutex_t* OwedWakeOf(const Task* task) { return &MappedMachine()->owedWakes[TaskIndex(task)].mutex; }

// Takes the mutex that says this thread owes `task` a wake-up, with the
// waiters bit set, so that the kernel's walk of this thread's robust list
// wakes the task's sleep when this thread dies holding it. False when
// another thread holds it (a holder before this one, still making its
// wake-ups after its unlock).
bool OweWake(Task* task) {
    pthread_mutex_t* owed = OwedWakeOf(task);
    const int rc = pthread_mutex_trylock(owed);
    if (rc == EOWNERDEAD) pthread_mutex_consistent(owed);
    if (rc != 0 && rc != EOWNERDEAD) return false;
    MutexWord(owed).fetch_or(FUTEX_WAITERS);
    return true;
}

// The wake-up is made: the mutex goes back. Nobody waits on it through
// glibc (it is only ever tried), so the waiters bit goes first and the
// unlock makes no system call.
void PayWake(Task* task) {
    pthread_mutex_t* owed = OwedWakeOf(task);
    MutexWord(owed).fetch_and(~FUTEX_WAITERS);
    pthread_mutex_unlock(owed);
}

// Not FUTEX_PRIVATE: the sleeper is another process. Only when it sleeps.
void WakeIfSleeping(Task* task) {
    if (SleepingWord(task).load() == 0) return;
    if (syscall(SYS_futex, &task->tc_SigRecvd, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0) > 0)
        tWokenSleeper = task;
}

// A wake-up deferred until the unlock is made, and no longer owed.
void MakeOwedWake(Task* task) {
    WakeIfSleeping(task);
    PayWake(task);
}

// Inside the lock the wake-up waits for the outermost unlock, owed
// through the task's mutex. False when it must be made at once: outside
// the lock, with no room left for it, or while another thread owes it.
bool DeferWake(Task* task) {
    if (DeferredUntilUnlock(MakeOwedWake, task)) return true;
    if (!RoomToDeferUntilUnlock() || !OweWake(task)) return false;
    DeferUntilUnlock(MakeOwedWake, task);
    return true;
}

void WakeAfterUnlock(Task* task) {
    if (!DeferWake(task)) WakeIfSleeping(task);
}

// A thread that owed `self` a wake-up died: the kernel set the mutex's
// owner-died mark. The mark goes, and the machine is recovered from that
// thread (taking the lock over when it died holding it), so that what it
// raised or left in the journal is there when the sleeper looks.
bool RecoveredFromDeadWaker(Task* self) {
    pthread_mutex_t* owed = OwedWakeOf(self);
    if ((MutexWord(owed).load() & FUTEX_OWNER_DIED) == 0) return false;
    LifeMutexHeld(owed);
    LockMachine();
    UnlockMachine();
    return true;
}

// Drops every message of other tasks that `task` held or that sat on its
// ports: nobody can reach them any more.
void DropForeignMessages(Task* task) {
    for (std::size_t origin = 0; origin < kMaxTasks; ++origin) {
        const ULONG held = HeldCount(task, origin);
        if (held == 0) continue;
        Task* owner = TaskAt(origin);
        Change change;
        const bool back = AwayCount(owner) <= held;
        change.Set(&owner->tc_AwayBack, back ? owner->tc_AwayLeft : owner->tc_AwayBack + held);
        change.Set(ArrivalCount(task, origin), ULONG{0});
        change.Set(DepartureCount(task, origin), ULONG{0});
        change.Commit();
        ReleaseArenaIfUnused(owner);
    }
}

}  // namespace

Task* TaskAt(std::size_t index) { return &MappedMachine()->tasks[index]; }

ULONG* ArrivalCount(const Task* holder, std::size_t owner) {
    return &MappedMachine()->foreign[TaskIndex(holder)].arrivals[owner];
}

ULONG* DepartureCount(const Task* holder, std::size_t owner) {
    return &MappedMachine()->foreign[TaskIndex(holder)].departures[owner];
}

// Both counters only grow (modulo 2^32) while the slot lives, and a
// departure is counted only for a message that arrived, so the difference
// is exact.
ULONG HeldCount(const Task* holder, std::size_t owner) {
    return *ArrivalCount(holder, owner) - *DepartureCount(holder, owner);
}

ULONG AwayCount(const Task* task) { return task->tc_AwayLeft - task->tc_AwayBack; }

ULONG* StateWord(const Task* task) { return &MappedMachine()->taskStates[TaskIndex(task)]; }

TaskState StateOf(const Task* task) {
    return static_cast<TaskState>(std::atomic_ref<ULONG>(*StateWord(task)).load());
}

bool IsTaskAlive(Task* task) {
    if (task == nullptr) return false;
    if (StateOf(task) != TaskState::Live) {
        // A task that has ended no longer holds its life mutex, but while
        // it gives the lock back as it leaves (its record still set). A
        // free slot's is held by a thread that borrowed it to take the lock.
        if (StateOf(task) != TaskState::Free && task != Self() &&
            std::atomic_ref(task->tc_Lock.tid).load() == 0 && LifeMutexHeld(&task->tc_Life))
            MarkMachineBroken("the task table");
        return false;
    }
    if (task == Self() || LifeMutexHeld(&task->tc_Life)) return true;
    RetireTask(task);
    return false;
}

std::size_t SweepDeadTasks() {
    MachineHeader* machine = MappedMachine();
    std::size_t live = 0;
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        if (machine->taskStates[i] > static_cast<ULONG>(TaskState::Releasing)) MarkMachineBroken("the task table");
        if (machine->taskStates[i] == static_cast<ULONG>(TaskState::Live) && IsTaskAlive(&machine->tasks[i])) ++live;
    }
    ClearDeadEntrants();
    return live;
}

bool SweepWouldRetire() {
    MachineHeader* machine = MappedMachine();
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        const ULONG state = std::atomic_ref(machine->taskStates[i]).load();
        if (state > static_cast<ULONG>(TaskState::Releasing)) return true;
        if (state == static_cast<ULONG>(TaskState::Live) && !MutexWordShowsLiveOwner(&machine->tasks[i].tc_Life))
            return true;
    }
    return StaleLockRecordSeen();
}

void RetireTask(Task* task) {
    if (StateOf(task) == TaskState::Live) {
        WithdrawPortsOf(task);
        KillPoint("Retire.Withdrawn");
        Change change;
        change.Set(StateWord(task), static_cast<ULONG>(TaskState::Zombie));
        change.Commit();
        KillPoint("Retire.Zombie");
    }
    if (StateOf(task) == TaskState::Zombie) {
        // Message by message first: each moves its own count, which the
        // wholesale drop of what is left then no longer holds.
        DropMessagesOnPortsOf(task);
        KillPoint("Retire.Queued");
        DropForeignMessages(task);
        KillPoint("Retire.Held");
        ReleaseArenaIfUnused(task);
    }
    // A task that died may have died between raising a signal and waking
    // its receiver; one that leaves by itself has made every wake-up it
    // raised.
    if (task != Self()) WakePendingSleepers();
}

Task* FindLiveTask(const char* name) {
    MachineLockGuard lock;
    for (Task& task : MappedMachine()->tasks) {
        if (std::strcmp(task.tc_Name, name) == 0 && IsTaskAlive(&task)) return &task;
    }
    return nullptr;
}

void FinishRetiringTasks() {
    MachineHeader* machine = MappedMachine();
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        if (machine->taskStates[i] == static_cast<ULONG>(TaskState::Zombie)) RetireTask(&machine->tasks[i]);
    }
}

namespace {

// A free slot whose life mutex this thread could take, or null.
Task* TakeFreeSlot(MachineHeader* machine) {
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        if (machine->taskStates[i] != static_cast<ULONG>(TaskState::Free)) continue;
        Task* task = &machine->tasks[i];
        // Held: a thread of no task borrowed the slot to take the lock.
        const int rc = pthread_mutex_trylock(&task->tc_Life);
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&task->tc_Life);
        if (rc == 0 || rc == EOWNERDEAD) return task;
    }
    return nullptr;
}

}  // namespace

Task* ClaimTaskSlot(const char* name) {
    MachineHeader* machine = MappedMachine();
    Task* task = AdoptBorrowedSlot();
    if (task == nullptr) task = TakeFreeSlot(machine);
    if (task == nullptr) return nullptr;
    // Nobody looks at a free slot, so it is filled in place; it counts
    // only once its state says Live. Its life mutex, held from now on by
    // this thread, and the lock record this thread may hold on it stay.
    const ULONG generation = task->tc_Generation + 1;
    auto* bytes = reinterpret_cast<unsigned char*>(task);
    constexpr std::size_t kAfterLife = offsetof(Task, tc_Life) + sizeof(Task::tc_Life);
    constexpr std::size_t kAfterLock = offsetof(Task, tc_Lock) + sizeof(Task::tc_Lock);
    static_assert(kAfterLife <= offsetof(Task, tc_Lock));
    std::memset(bytes, 0, offsetof(Task, tc_Life));
    std::memset(bytes + kAfterLife, 0, offsetof(Task, tc_Lock) - kAfterLife);
    std::memset(bytes + kAfterLock, 0, sizeof(Task) - kAfterLock);
    MappedMachine()->foreign[TaskIndex(task)] = ForeignCounts{};
    task->tc_Generation = generation;
    task->tc_Pid = getpid();
    task->tc_SigAlloc = kSystemSignals;
    std::strncpy(task->tc_Name, name, sizeof task->tc_Name - 1);
    task->tc_Node.ln_Name = task->tc_Name;
    task->tc_Node.ln_Type = NT_PROCESS;
    InitialiseList(&task->tc_Ports);
    std::atomic_ref<ULONG>(*StateWord(task)).store(static_cast<ULONG>(TaskState::Live));
    return task;
}

void RaiseSignal(Task* task, ULONG bits, bool wakeNow) {
    // Owed before the bits are seen: a death in between wakes the task for nothing.
    const bool deferred = !wakeNow && DeferWake(task);
    ReceivedWord(task).fetch_or(bits);
    if (!deferred) WakeIfSleeping(task);
}

void OweWakeUntilUnlock(Task* task) { DeferWake(task); }

void RaiseDeferred(Task* task, ULONG bits) { RaiseSignal(task, bits, false); }
void RaiseReplayed(Task* task, ULONG bits) { RaiseSignal(task, bits, true); }

void SleepUntilSignalled(Task* self, ULONG current) {
    if (RecoveredFromDeadWaker(self)) return;
    pthread_mutex_t* owed = OwedWakeOf(self);
    futex_waitv words[2] = {
        {current, reinterpret_cast<IPTR>(&self->tc_SigRecvd), FUTEX_32, 0},
        {static_cast<std::uint32_t>(MutexWord(owed).load()), reinterpret_cast<IPTR>(&owed->__data.__lock), FUTEX_32, 0},
    };
    syscall(SYS_futex_waitv, words, 2, 0, nullptr, 0);
    RecoveredFromDeadWaker(self);
}

void WakePendingSleepers() {
    MachineHeader* machine = MappedMachine();
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        if (machine->taskStates[i] != static_cast<ULONG>(TaskState::Live)) continue;
        Task* task = &machine->tasks[i];
        const ULONG waited = WaitedWord(task).load();
        if (SleepingWord(task).load() != 0 && (ReceivedWord(task).load() & waited) != 0)
            WakeAfterUnlock(task);
    }
}

Task* TakeWokenSleeper() { return std::exchange(tWokenSleeper, nullptr); }

}  // namespace hosted::internal
