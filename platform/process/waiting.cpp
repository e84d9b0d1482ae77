// How Wait waits, in one place: a spin on the signal word where it can
// pay, learnt from the waits before it, then a sleep on the futex (and on
// the slot's owed-wake mutex, tasks.h). docs/performance.md, "How Wait
// waits", has the measurements behind each choice.
#include "machine/lock.h"
#include "machine/segment.h"
#include "machine/tasks.h"
#include "process/process.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace hosted::internal {
namespace {

// ---- The spin before sleeping ----
//
// A partner task that runs on another processor often answers within a
// few microseconds, while a sleep and the wake-up after it cost tens (more
// on a virtual machine). So Wait first watches its signals for a while,
// but only where that can pay:
// - With one usable processor (the affinity mask, not the processors
//   online) the partner could only answer once the waiter stops.
// - How long a spin lasts is learnt from the spins before it, between
//   kShortestSpin and a longest one: a spin that ended without the signal
//   makes the next a quarter as long, one that saw the signal in its later
//   half makes it twice as long. A partner that is not running, above all
//   one that waits for the very processor the spinner holds (a loaded
//   machine's scheduler often puts a woken task on its waker's processor),
//   soon costs only short spins; a partner that answers within the spin
//   keeps it long.
// - A task that has just woken a sleeping partner may spin longer, up to
//   kSpinAfterWake, and starts there: that partner answers only once it
//   runs again, and a wake-up across processors takes tens of
//   microseconds (a hundred and more on a virtual machine), while
//   sleeping as well would add a second wake-up of the same cost before
//   the waiter sees the answer. Any other wait spins up to kSpinLimit.
//   When that partner has still not run after kPartnerCheckAfter, the
//   spinner asks the scheduler where it waits (/proc/PID/stat); on the
//   spinner's own processor, where a busy machine's scheduler often puts
//   a woken task, it cannot run before the spinner stops, so the spinner
//   sleeps at once.
// - The scheduler of a busy machine may also keep both tasks of an
//   exchange on one processor while others are free: it puts a woken task
//   on its waker's processor, and as long as each wakes the other, that
//   never changes. Each round trip is then one or two switches on that
//   processor, every spin there only delays the answer, and the spins
//   soon shorten as above and then stop but for rare probes (below). Wait
//   does not move the task elsewhere: only its affinity mask could,
//   narrowed and set back, and a change that the user makes to the mask
//   in between would be undone. Nor does it ask the kernel for a shorter
//   slice (sched_setattr), which sets the nice value and the policy in
//   the same call and would undo a change made to them meanwhile.
// - After kFruitlessSpins spins in a row that ended without the signal,
//   waits sleep at once, but for a probe now and then, which spins to see
//   whether the partner answers quickly again. The first probe comes after
//   kProbeInterval waits, and each that ends without the signal makes the
//   next come kProbeGrowth times as many waits later, up to
//   kLongestProbeInterval; a spin that sees its signal ends the sleeping.
//   A probe spins the longest of its kind, whatever the learnt length: the
//   partner it looks for may answer only after a wake-up of its own or
//   after asking where this task waits, and a probe shorter than that
//   would fail every time. So a partner that answers quickly again is
//   found at the first probe, while one that shares this task's processor,
//   kept from answering by every spin, costs a probe in some hundreds of
//   waits.
// - Every kRelearnPeriod both kinds of spin are the longest again and the
//   probes come at their first interval, so that a partner that answers in
//   time again, or a spin that lets the scheduler move the partner to a
//   free processor, is found again.
// The spin only reads the signal word and pauses. It does not yield: a
// yield hands the processor to any computation queued there for its whole
// time slice, while a sleeping waiter runs as soon as its signal comes. A
// task that waits longer than the spin sleeps and uses no processor time.
using Nanoseconds = std::chrono::nanoseconds;
constexpr Nanoseconds kShortestSpin = std::chrono::microseconds(4);
constexpr Nanoseconds kSpinLimit = std::chrono::microseconds(20);
constexpr Nanoseconds kSpinAfterWake = std::chrono::microseconds(150);
constexpr Nanoseconds kPartnerCheckAfter = std::chrono::microseconds(10);
constexpr Nanoseconds kRelearnPeriod = std::chrono::milliseconds(50);
constexpr unsigned kFruitlessSpins = 2;
constexpr unsigned kProbeInterval = 8;
constexpr unsigned kProbeGrowth = 4;
constexpr unsigned kLongestProbeInterval = 512;
constexpr unsigned kPausesPerClockRead = 32;

using Clock = std::chrono::steady_clock;

// The learnt length of one kind of spin.
struct SpinLength {
    Nanoseconds longest;
    Nanoseconds current = longest;

    void Fruitless() { current = std::max(kShortestSpin, current / 4); }
    void Answered(Nanoseconds after) {
        if (after > current / 2) current = std::min(longest, current * 2);
    }
};

// What this process's task has learnt about spinning (only its own thread
// waits).
struct SpinRecord {
    unsigned fruitless = 0;    // spins in a row that ended without the signal
    unsigned sleptAtOnce = 0;  // waits that slept at once since the last spin
    unsigned probeEvery = kProbeInterval;
    Clock::time_point relearnAt{};
    SpinLength plain{kSpinLimit};
    SpinLength afterWake{kSpinAfterWake};

    bool SleepsAtOnce() const { return fruitless >= kFruitlessSpins; }
    void RelearnWhenDue(Clock::time_point now) {
        if (now < relearnAt) return;
        relearnAt = now + kRelearnPeriod;
        plain.current = plain.longest;
        afterWake.current = afterWake.longest;
        probeEvery = kProbeInterval;
    }
    void Fruitless(SpinLength& length) {
        if (SleepsAtOnce()) probeEvery = std::min(kLongestProbeInterval, probeEvery * kProbeGrowth);
        ++fruitless;
        length.Fruitless();
    }
    void Answered(SpinLength& length, Nanoseconds after) {
        fruitless = 0;
        sleptAtOnce = 0;
        probeEvery = kProbeInterval;
        length.Answered(after);
    }
};
constinit SpinRecord gSpin;

bool SeveralUsableProcessors() {
    static const bool several = [] {
        cpu_set_t usable;
        CPU_ZERO(&usable);
        return sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 1;
    }();
    return several;
}

// How long a wait that starts at `now` spins on `length`: its learnt
// length, the longest for a probe, 0 when it sleeps at once.
Nanoseconds SpinTime(const SpinLength& length, Clock::time_point now) {
    if (!SeveralUsableProcessors()) return Nanoseconds(0);
    gSpin.RelearnWhenDue(now);
    if (!gSpin.SleepsAtOnce()) return length.current;
    if (++gSpin.sleptAtOnce < gSpin.probeEvery) return Nanoseconds(0);
    gSpin.sleptAtOnce = 0;
    return length.longest;
}

// True when `partner`, woken by this task, has not run since and waits
// for the processor this task holds.
bool WaitsForThisProcessor(Task* partner) {
    return SleepingWord(partner).load() != 0 && ProcessorOf(partner->tc_Pid) == sched_getcpu();
}

// Returns once a bit of `signalSet` has arrived or `spinTime` from
// `start` is over, and learns from how it ended into `length`. `woken` is
// the partner this task has just woken, if any.
void SpinForSignals(std::atomic_ref<ULONG> received, ULONG signalSet, SpinLength& length,
                    Task* woken, Clock::time_point start, Nanoseconds spinTime) {
    const auto until = start + spinTime;
    for (unsigned i = 1; (received.load() & signalSet) == 0; ++i) {
        __builtin_ia32_pause();
        if (i % kPausesPerClockRead != 0) continue;
        const auto now = Clock::now();
        // The partner is asked about once: after the check it counts as seen.
        if (now > until || (woken != nullptr && now - start > kPartnerCheckAfter &&
                            WaitsForThisProcessor(std::exchange(woken, nullptr)))) {
            gSpin.Fruitless(length);
            return;
        }
    }
    gSpin.Answered(length, Clock::now() - start);
}

// Sleeps until the received word is no longer `current`. The sleeping
// flag and the received word are both sequentially consistent, so either
// the signaller sees the flag and wakes us, or we see its bits and do not
// sleep; FUTEX_WAIT itself re-checks the word against `current`. The set
// waited for is in the task record before the flag, so that a signaller
// that dies before its wake-up leaves the owed wake-up to be seen by the
// next recovery or retire (WakePendingSleepers). A signaller that dies
// owing the wake-up wakes it through the kernel (SleepUntilSignalled).
void SleepForSignals(Task* self, ULONG signalSet, ULONG current) {
    WaitedWord(self).store(signalSet);
    SleepingWord(self).store(1);
    if (ReceivedWord(self).load() == current) SleepUntilSignalled(self, current);
    SleepingWord(self).store(0);
    WaitedWord(self).store(0);
}

}  // namespace

ULONG WaitForSignals(ULONG signalSet) {
    if (signalSet == 0) return 0;
    Task* self = Self();
    auto received = ReceivedWord(self);
    int forbidDepth = -1;
    bool spun = false;
    ULONG got = 0;
    for (;;) {
        const ULONG current = received.load();
        if ((current & signalSet) != 0) {
            got = received.fetch_and(~signalSet) & signalSet;
            if (got != 0) break;
            continue;
        }
        if (forbidDepth < 0) {
            forbidDepth = ReleaseMachineLock();
            continue;  // look again: a signal may have come meanwhile
        }
        if (!spun) {
            spun = true;
            // Taken here, after giving up Forbid may just have woken one.
            Task* woken = TakeWokenSleeper();
            SpinLength& length = woken != nullptr ? gSpin.afterWake : gSpin.plain;
            const auto start = Clock::now();
            const Nanoseconds spinTime = SpinTime(length, start);
            if (spinTime > Nanoseconds(0))
                SpinForSignals(received, signalSet, length, woken, start, spinTime);
            continue;
        }
        SleepForSignals(self, signalSet, current);
    }
    if (forbidDepth > 0) RestoreMachineLock(forbidDepth);
    return got;
}

}  // namespace hosted::internal
