// Signals: each task's received bits are one 32-bit word in the segment,
// changed atomically and doubling as the futex its owner sleeps on, so a
// task in another process wakes without polling.
#include "machine/lock.h"
#include "machine/tasks.h"

#include <hosted/faults.h>
#include <proto/exec.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>

namespace {

using hosted::internal::Self;

// Changed from the SIGINT handler too: it must never take a lock.
static_assert(std::atomic_ref<ULONG>::is_always_lock_free);
static_assert(std::atomic_ref<ULONG>::required_alignment <= alignof(ULONG));

std::atomic_ref<ULONG> Received(Task* task) { return std::atomic_ref<ULONG>(task->tc_SigRecvd); }

void FutexWait(ULONG* word, ULONG expected) {
    syscall(SYS_futex, word, FUTEX_WAIT, expected, nullptr, nullptr, 0);
}

std::atomic_ref<ULONG> Sleeping(Task* task) { return std::atomic_ref<ULONG>(task->tc_Sleeping); }

// A wake-up costs tens of microseconds on a virtual machine, while a
// partner task on another processor often answers within a few. So a
// waiter first watches its signals for a short while before it sleeps;
// with one processor that would only delay the partner, so it sleeps at
// once. The spin is bounded: a task that waits longer sleeps and uses no
// processor time.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(20);

bool SeveralProcessors() {
    static const bool several = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return several;
}

// Returns once a bit of `signalSet` has arrived or the spin is over.
void SpinForSignals(std::atomic_ref<ULONG> received, ULONG signalSet) {
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (unsigned i = 1; (received.load() & signalSet) == 0; ++i) {
        __builtin_ia32_pause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return;
    }
}

// Sleeps until the received word is no longer `current`. The sleeping
// flag and the received word are both sequentially consistent, so either
// the signaller sees the flag and wakes us, or we see its bits and do not
// sleep; FUTEX_WAIT itself re-checks the word against `current`.
void SleepForSignals(Task* self, ULONG current) {
    Sleeping(self).store(1);
    if (Received(self).load() == current) FutexWait(&self->tc_SigRecvd, current);
    Sleeping(self).store(0);
}

}  // namespace

// AllocSignal: -1 takes the highest free bit from 31 down to 16, another
// number that bit if free. The bit starts cleared. Result the bit, or -1.
BYTE AllocSignal(BYTE signalNum) {
    if (hosted::ShouldFail("AllocSignal")) return -1;
    Task* self = Self();
    int bit = signalNum;
    if (signalNum == -1) {
        for (bit = 31; bit >= 16 && (self->tc_SigAlloc & (1UL << bit)) != 0; --bit) {
        }
        if (bit < 16) return -1;
    } else if (signalNum < 0 || signalNum > 31 || (self->tc_SigAlloc & (1UL << bit)) != 0) {
        return -1;
    }
    self->tc_SigAlloc |= 1UL << bit;
    Received(self).fetch_and(~(1UL << bit));
    return static_cast<BYTE>(bit);
}

// FreeSignal: gives back a bit of AllocSignal; -1 and the system's bits
// 0 to 15 are ignored.
void FreeSignal(BYTE signalNum) {
    if (signalNum < 16 || signalNum > 31) return;
    Self()->tc_SigAlloc &= ~(1UL << signalNum);
}

// Signal: sets `signalSet` on `task` and wakes it (inside Forbid, at the
// outermost Permit). A task that has ended gets nothing.
void Signal(Task* task, ULONG signalSet) {
    using namespace hosted::internal;
    if (task == nullptr || TaskIndex(task) >= kMaxTasks || StateOf(task) != TaskState::Live) return;
    RaiseSignal(task, signalSet, false);
}

// SetSignal: replaces the bits of `signalSet` with those of `newSignals`;
// returns all received bits as they were before.
ULONG SetSignal(ULONG newSignals, ULONG signalSet) {
    auto received = Received(Self());
    ULONG old = received.load();
    while (!received.compare_exchange_weak(old, (old & ~signalSet) | (newSignals & signalSet))) {
    }
    return old;
}

// Wait: returns at once when a bit of `signalSet` is already received,
// else sleeps until one is. Returns the received bits of the set and
// clears them. A task inside Forbid gives it up while it sleeps and holds
// it again on return. An empty set returns 0 at once, since nothing could
// ever end the wait.
ULONG Wait(ULONG signalSet) {
    if (signalSet == 0) return 0;
    Task* self = Self();
    auto received = Received(self);
    int forbidDepth = -1;
    bool spun = !SeveralProcessors();
    ULONG got = 0;
    for (;;) {
        const ULONG current = received.load();
        if ((current & signalSet) != 0) {
            got = received.fetch_and(~signalSet) & signalSet;
            if (got != 0) break;
            continue;
        }
        if (forbidDepth < 0) {
            forbidDepth = hosted::internal::ReleaseMachineLock();
            continue;  // look again: a signal may have come meanwhile
        }
        if (!spun) {
            spun = true;
            SpinForSignals(received, signalSet);
            continue;
        }
        SleepForSignals(self, current);
    }
    if (forbidDepth > 0) hosted::internal::RestoreMachineLock(forbidDepth);
    return got;
}
