// The task table (see tasks.h).
#include "machine/tasks.h"

#include "machine/arena.h"
#include "machine/journal.h"
#include "machine/lock.h"
#include "machine/ports.h"

#include <hosted/faults.h>
#include <proto/exec.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace hosted::internal {
namespace {

// Bits 0 to 15 belong to the system (the breaks among them).
constexpr ULONG kSystemSignals = 0x0000ffff;

// Changed from signal handlers too: they must never take a lock.
static_assert(std::atomic_ref<ULONG>::is_always_lock_free);

// Wake-ups asked for inside the lock by this thread, made at the
// outermost unlock. A full list wakes at once instead.
constexpr std::size_t kDeferredWakes = 16;
thread_local Task* tDeferredWakes[kDeferredWakes];
thread_local std::size_t tDeferredWakeCount = 0;

// The task this thread last woke from its sleep, until asked.
thread_local Task* tWokenSleeper = nullptr;

void InitialiseLifeMutex(pthread_mutex_t* life) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(life, &attr);
    pthread_mutexattr_destroy(&attr);
}

// Not FUTEX_PRIVATE: the sleeper is another process. Only when it sleeps.
void WakeIfSleeping(Task* task) {
    if (std::atomic_ref<ULONG>(task->tc_Sleeping).load() == 0) return;
    if (syscall(SYS_futex, &task->tc_SigRecvd, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0) > 0)
        tWokenSleeper = task;
}

// Inside the lock the wake-up waits for the outermost unlock; a full list
// wakes at once.
void WakeAfterUnlock(Task* task) {
    if (HoldsMachineLock() && tDeferredWakeCount < kDeferredWakes) {
        for (std::size_t i = 0; i < tDeferredWakeCount; ++i) {
            if (tDeferredWakes[i] == task) return;
        }
        tDeferredWakes[tDeferredWakeCount++] = task;
        return;
    }
    WakeIfSleeping(task);
}

// Drops every message of other tasks that `task` held or that sat on its
// ports: nobody can reach them any more.
void DropForeignMessages(Task* task) {
    for (std::size_t origin = 0; origin < kMaxTasks; ++origin) {
        ULONG* held = ForeignCount(task, origin);
        if (*held == 0) continue;
        Task* owner = TaskAt(origin);
        Change change;
        const ULONG away = owner->tc_Away;
        change.Set(&owner->tc_Away, away > *held ? away - *held : 0);
        change.Set(held, ULONG{0});
        change.Commit();
        ReleaseArenaIfUnused(owner);
    }
}

}  // namespace

bool LifeMutexHeld(pthread_mutex_t* life) {
    const int rc = pthread_mutex_trylock(life);
    if (rc == EBUSY) return true;
    // Taken: its owner is gone (EOWNERDEAD) or never held it.
    if (rc == EOWNERDEAD) pthread_mutex_consistent(life);
    if (rc == 0 || rc == EOWNERDEAD) pthread_mutex_unlock(life);
    return false;
}

std::size_t TaskIndex(const Task* task) {
    const Task* first = MappedMachine()->tasks;
    const auto offset = reinterpret_cast<IPTR>(task) - reinterpret_cast<IPTR>(first);
    if (reinterpret_cast<IPTR>(task) < reinterpret_cast<IPTR>(first) || offset % sizeof(Task) != 0) return kMaxTasks;
    const std::size_t index = offset / sizeof(Task);
    return index < kMaxTasks ? index : kMaxTasks;
}

Task* TaskAt(std::size_t index) { return &MappedMachine()->tasks[index]; }

ULONG* ForeignCount(const Task* holder, std::size_t owner) {
    return &MappedMachine()->foreign[TaskIndex(holder)][owner];
}

ULONG* StateWord(const Task* task) { return &MappedMachine()->taskStates[TaskIndex(task)]; }

TaskState StateOf(const Task* task) {
    return static_cast<TaskState>(std::atomic_ref<ULONG>(*StateWord(task)).load());
}

bool IsTaskAlive(Task* task) {
    if (task == nullptr) return false;
    if (StateOf(task) != TaskState::Live) {
        // A task that has ended no longer holds its life mutex.
        if (task != Self() && LifeMutexHeld(&task->tc_Life)) MarkMachineBroken("the task table");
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
    // The task may have died between raising a signal and waking its
    // receiver.
    WakePendingSleepers();
}

void FinishRetiringTasks() {
    MachineHeader* machine = MappedMachine();
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        if (machine->taskStates[i] == static_cast<ULONG>(TaskState::Zombie)) RetireTask(&machine->tasks[i]);
    }
}

Task* ClaimTaskSlot(const char* name) {
    MachineHeader* machine = MappedMachine();
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        if (machine->taskStates[i] != static_cast<ULONG>(TaskState::Free)) continue;
        Task& task = machine->tasks[i];
        // A free slot's life mutex is held by no process: one that is still
        // held belongs to a live task whose state was damaged.
        if (LifeMutexHeld(&task.tc_Life)) MarkMachineBroken("the task table");
        // Nobody looks at a free slot, so it is filled in place; it counts
        // only once its state says Live.
        const ULONG generation = task.tc_Generation + 1;
        std::memset(static_cast<void*>(&task), 0, sizeof task);
        ULONG* held = ForeignCount(&task, 0);
        std::fill(held, held + kMaxTasks, ULONG{0});
        task.tc_Generation = generation;
        task.tc_Pid = getpid();
        task.tc_SigAlloc = kSystemSignals;
        std::strncpy(task.tc_Name, name, sizeof task.tc_Name - 1);
        task.tc_Node.ln_Name = task.tc_Name;
        task.tc_Node.ln_Type = NT_PROCESS;
        NewList(&task.tc_Ports);
        InitialiseLifeMutex(&task.tc_Life);
        pthread_mutex_lock(&task.tc_Life);
        std::atomic_ref<ULONG>(*StateWord(&task)).store(static_cast<ULONG>(TaskState::Live));
        return &task;
    }
    return nullptr;
}

void RaiseSignal(Task* task, ULONG bits, bool wakeNow) {
    std::atomic_ref<ULONG>(task->tc_SigRecvd).fetch_or(bits);
    if (wakeNow) {
        WakeIfSleeping(task);
    } else {
        WakeAfterUnlock(task);
    }
}

void WakePendingSleepers() {
    MachineHeader* machine = MappedMachine();
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        if (machine->taskStates[i] != static_cast<ULONG>(TaskState::Live)) continue;
        Task* task = &machine->tasks[i];
        const ULONG waited = std::atomic_ref<ULONG>(task->tc_SigWait).load();
        if (std::atomic_ref<ULONG>(task->tc_Sleeping).load() != 0 &&
            (std::atomic_ref<ULONG>(task->tc_SigRecvd).load() & waited) != 0)
            WakeAfterUnlock(task);
    }
}

void FlushDeferredWakes() {
    while (tDeferredWakeCount > 0) WakeIfSleeping(tDeferredWakes[--tDeferredWakeCount]);
}

void ForgetDeferredWakes() { tDeferredWakeCount = 0; }

Task* TakeWokenSleeper() { return std::exchange(tWokenSleeper, nullptr); }

}  // namespace hosted::internal
