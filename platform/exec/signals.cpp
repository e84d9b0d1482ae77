// Signals: each task's received bits are one 32-bit word in the segment,
// changed atomically and doubling as the futex its owner sleeps on, so a
// task in another process wakes without polling.
#include "machine/tasks.h"
#include "process/process.h"

#include <hosted/faults.h>
#include <proto/exec.h>

#include <atomic>

namespace {

using hosted::internal::ReceivedWord;
using hosted::internal::Self;

}  // namespace

// AllocSignal: -1 takes the highest free bit from 31 down to 16, another
// number that bit if free. The bit starts cleared. Result the bit, or -1.
BYTE AllocSignal(LONG signalNum) {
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
    ReceivedWord(self).fetch_and(~(1UL << bit));
    return static_cast<BYTE>(bit);
}

// FreeSignal: gives back a bit of AllocSignal; -1 and the system's bits
// 0 to 15 are ignored.
void FreeSignal(LONG signalNum) {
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
    auto received = ReceivedWord(Self());
    ULONG old = received.load();
    while (!received.compare_exchange_weak(old, (old & ~signalSet) | (newSignals & signalSet))) {
    }
    return old;
}

// Wait: returns at once when a bit of `signalSet` is already received,
// else sleeps until one is. Returns the received bits of the set and
// clears them. A task inside Forbid gives it up while it sleeps and holds
// it again on return. An empty set returns 0 at once, since nothing could
// ever end the wait. How it waits: process/waiting.cpp.
ULONG Wait(ULONG signalSet) { return hosted::internal::WaitForSignals(signalSet); }
