// The machine lock (see lock.h).
#include "machine/lock.h"

#include "machine/critical.h"

#include <hosted/faults.h>
#include <hosted/machine.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace hosted::internal {
namespace {

// Levels this thread holds; the word itself is taken once.
thread_local int tLockDepth = 0;

MachineHeader* RequireMapped() {
    MachineHeader* machine = MappedMachine();
    if (machine == nullptr) Fatal("exec call without an attached hosted machine");
    return machine;
}

// What finishes the changes of a holder that died (recovery.cpp), set
// before the first lock is taken.
constinit RecoveryHook gRecovery = nullptr;

void Recover(MachineHeader* machine) {
    if (gRecovery == nullptr) Fatal("the machine lock was taken before its recovery was installed");
    gRecovery(machine);
}

// Actions asked for inside the lock by this thread, made at the outermost
// unlock (wake-ups, tasks.cpp).
constexpr std::size_t kUnlockActions = 16;
struct UnlockActionEntry {
    UnlockAction action;
    Task* subject;
};
thread_local UnlockActionEntry tUnlockActions[kUnlockActions];
thread_local std::size_t tUnlockActionCount = 0;

void RunUnlockActions() {
    while (tUnlockActionCount > 0) {
        const UnlockActionEntry entry = tUnlockActions[--tUnlockActionCount];
        entry.action(entry.subject);
    }
}

// The word's parts: a TID, the mark that a taker sleeps on the word, and
// the mark that the TID names a starving taker that the word is kept for
// (it does not hold the lock yet).
constexpr std::uint32_t kTidBits = FUTEX_TID_MASK;
constexpr std::uint32_t kWaitersBit = 0x80000000u;
constexpr std::uint32_t kKeptBit = 0x40000000u;
static_assert((kTidBits & (kWaitersBit | kKeptBit)) == 0);

// Changes under the lock take well under a microsecond, while sleeping on
// a held lock and being woken costs tens. So a taker first tries for a
// short while before it sleeps.
constexpr int kTriesBeforeSleep = 256;
// A sleeper looks at the holder again after each slice: it may have died
// or stopped.
constexpr long kSleepSliceNanoseconds = 50'000'000;
// A release wakes one sleeper and leaves the word free, so that a taker
// that runs takes it at once instead of waiting for the sleeper's wake-up
// (a lock handed from sleeper to sleeper turns every take into a wake-up
// once a few tasks take it often). A sleeper that is overtaken again and
// again for this long asks for the word to be kept for it.
constexpr auto kStarvingAfter = std::chrono::milliseconds(2);
constexpr std::size_t kLockRecords = kMaxTasks + kLockEntrants;

// This thread's TID, asked once per thread (and again in a forked child).
thread_local std::uint32_t tThreadId = 0;
// The record this thread takes or holds the lock on, and the entrant's
// mutex when it is an entrant's.
thread_local LockRecord* tRecord = nullptr;
// The robust mutex this thread holds for its record and lets go after the
// word (an entrant's, a borrowed slot's, or a leaving task's life mutex),
// and the free slot it borrowed, if it did.
thread_local pthread_mutex_t* tRecordLife = nullptr;
thread_local Task* tBorrowed = nullptr;
// Whether this thread is its process's task's own, the one that holds the
// task's life mutex: only that thread takes the lock on the task's record.
thread_local bool tTaskThread = false;

void ForgetThreadId() { tThreadId = 0; }

std::uint32_t ThreadId() {
    if (tThreadId == 0) {
        static const bool forgottenInChild = pthread_atfork(nullptr, nullptr, ForgetThreadId) == 0;
        (void)forgottenInChild;
        tThreadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
    }
    return tThreadId;
}

std::atomic_ref<std::uint32_t> Word(MachineHeader* machine) { return std::atomic_ref(machine->lockWord); }
std::atomic_ref<std::uint32_t> TidOf(LockRecord* record) { return std::atomic_ref(record->tid); }
std::atomic_ref<std::uint32_t> ClaimsOf(LockRecord* record) { return std::atomic_ref(record->claims); }

// The record is set before the word is taken and cleared after it is
// given back, so that the word only ever names a thread that a record
// names.
bool ClaimRecord(LockRecord* record, std::uint32_t tid) {
    std::uint32_t free = 0;
    if (!TidOf(record).compare_exchange_strong(free, tid)) return false;
    ClaimsOf(record).store(ClaimsOf(record).load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
}

// An entrant whose thread died keeps its TID while the word may still
// name it (it died holding the lock): the taker that takes over clears it,
// as does a sweep once nobody holds the word it named.
bool ClaimEntrant(MachineHeader* machine, LockEntrant* entrant, std::uint32_t tid) {
    const int rc = pthread_mutex_trylock(&entrant->life);
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&entrant->life);
    if (rc != 0 && rc != EOWNERDEAD) return false;
    const std::uint32_t stale = TidOf(&entrant->record).load();
    if (stale != 0 && (Word(machine).load() & kTidBits) == stale) {
        pthread_mutex_unlock(&entrant->life);
        return false;
    }
    TidOf(&entrant->record).store(0);
    ClaimRecord(&entrant->record, tid);
    tRecord = &entrant->record;
    tRecordLife = &entrant->life;
    return true;
}

// A free task slot serves a thread of no task as its record: the slot's
// life mutex, taken first, keeps every other borrower and every claim of
// the slot away, and says while it is held that the thread lives. So a
// start or a reader that waits for the lock, stopped there, holds a slot
// as a task does, and nothing that a later start, a reader or a task that
// ends needs. The record of a thread that died there keeps its TID while
// the word may still name it.
bool BorrowFreeSlot(MachineHeader* machine, std::uint32_t tid) {
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        auto state = std::atomic_ref(machine->taskStates[i]);
        if (state.load() != static_cast<ULONG>(TaskState::Free)) continue;
        Task* task = &machine->tasks[i];
        const int rc = pthread_mutex_trylock(&task->tc_Life);
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&task->tc_Life);
        if (rc != 0 && rc != EOWNERDEAD) continue;
        const std::uint32_t stale = TidOf(&task->tc_Lock).load();
        if (state.load() != static_cast<ULONG>(TaskState::Free) ||
            (stale != 0 && (Word(machine).load() & kTidBits) == stale)) {
            pthread_mutex_unlock(&task->tc_Life);
            continue;
        }
        TidOf(&task->tc_Lock).store(0);
        ClaimRecord(&task->tc_Lock, tid);
        tRecord = &task->tc_Lock;
        tRecordLife = &task->tc_Life;
        tBorrowed = task;
        return true;
    }
    return false;
}

// A task's own thread uses its task's record, also as it leaves; a
// thread of no task borrows a free slot's; a second thread of a task, and
// a thread of no task that finds no free slot (a full table), use an
// entrant's. Every entrant in use makes it wait for one.
void RecordTaker(MachineHeader* machine) {
    const std::uint32_t tid = ThreadId();
    Task* self = Self();
    if (tTaskThread && self != nullptr && ClaimRecord(&self->tc_Lock, tid)) {
        tRecord = &self->tc_Lock;
        return;
    }
    if (self == nullptr && BorrowFreeSlot(machine, tid)) return;
    for (;;) {
        for (LockEntrant& entrant : machine->lockEntrants) {
            if (ClaimEntrant(machine, &entrant, tid)) return;
        }
        usleep(1000);
    }
}

// The record's mutex goes before the record: a taker that looks at the
// word meanwhile finds the record's thread alive until the word is given
// back, and a task slot that is not Live is never taken for a damaged one
// while its record is set. A slot claimed by another task meanwhile has
// another TID in the record, which stays.
void ForgetRecord() {
    if (tRecordLife != nullptr) pthread_mutex_unlock(tRecordLife);
    std::uint32_t own = ThreadId();
    TidOf(tRecord).compare_exchange_strong(own, 0, std::memory_order_release);
    tRecord = nullptr;
    tRecordLife = nullptr;
    tBorrowed = nullptr;
}

LockRecord* RecordAt(MachineHeader* machine, std::size_t index) {
    return index < kMaxTasks ? &machine->tasks[index].tc_Lock : &machine->lockEntrants[index - kMaxTasks].record;
}


// The thread recorded on record `index` is still there. A record's thread
// holds a robust mutex for as long as the record is its own (a task's
// thread its life mutex, an entrant's thread the entrant's), which the
// kernel marks owner-dead when that very thread ends: a record's identity
// never passes to a later thread, whatever TID the kernel gives it.
bool RecordedThreadLives(MachineHeader* machine, std::size_t index) {
    if (index >= kMaxTasks) return LifeMutexHeld(&machine->lockEntrants[index - kMaxTasks].life);
    Task* task = &machine->tasks[index];
    return task == Self() || LifeMutexHeld(&task->tc_Life);
}

enum class Holder { Live, Dead, Changed };

struct Verdict {
    Holder holder;
    LockRecord* dead;  // the dead holder's record
};

// Looks for the records that name `tid`, this thread's own aside (it
// holds no lock yet, and a word with its TID was left by a thread that had
// the TID before it): one whose thread lives holds or is about to take the
// lock; else the last dead one.
Verdict FindHolder(MachineHeader* machine, std::uint32_t tid, bool& named) {
    named = false;
    LockRecord* dead = nullptr;
    for (std::size_t i = 0; i < kLockRecords; ++i) {
        LockRecord* record = RecordAt(machine, i);
        if (record == tRecord || TidOf(record).load() != tid) continue;
        named = true;
        if (RecordedThreadLives(machine, i)) return {Holder::Live, nullptr};
        dead = record;
    }
    return {Holder::Dead, dead};
}

// What holds the word `seen`. A word that names no live thread on a
// record is judged once more with every record's claims read before and
// after and the word read again: a holder that released and took the lock
// again meanwhile changed one of them, and only a word that nothing
// changed and no record names is damage (one line, 20).
Verdict JudgeHolder(MachineHeader* machine, std::uint32_t seen) {
    if (machine->broken != 0) RefuseBrokenMachine();
    const std::uint32_t tid = seen & kTidBits;
    const bool plausible = tid != 0;
    bool named = false;
    if (plausible && FindHolder(machine, tid, named).holder == Holder::Live) return {Holder::Live, nullptr};
    std::uint32_t claims[kLockRecords];
    for (std::size_t i = 0; i < kLockRecords; ++i) claims[i] = ClaimsOf(RecordAt(machine, i)).load();
    named = false;
    Verdict verdict{Holder::Dead, nullptr};
    if (plausible) verdict = FindHolder(machine, tid, named);
    if (Word(machine).load() != seen) return {Holder::Changed, nullptr};
    for (std::size_t i = 0; i < kLockRecords; ++i) {
        if (ClaimsOf(RecordAt(machine, i)).load() != claims[i]) return {Holder::Changed, nullptr};
    }
    if (!named) MarkMachineBroken("the machine lock");
    return verdict;
}

std::atomic_ref<std::uint32_t> Starving(MachineHeader* machine) { return std::atomic_ref(machine->lockStarving); }

// Drops the claim of a starving taker when it is `tid`'s: one that holds
// the word starves no more, and a dead one never comes for it.
void DropStarvingClaim(MachineHeader* machine, std::uint32_t tid) { Starving(machine).compare_exchange_strong(tid, 0); }

// The word names a dead thread: its holder died with it, or the starving
// taker it was kept for died before it took it. It is taken over as it is,
// sleepers' mark included, and the dead thread's record and starving claim
// go. Result: whether it was taken; `holderDied` says whether a holder
// died (a kept word was released cleanly).
bool TakeOver(MachineHeader* machine, std::uint32_t seen, LockRecord* dead, bool& holderDied) {
    std::uint32_t expected = seen;
    if (!Word(machine).compare_exchange_strong(expected, ThreadId() | (seen & kWaitersBit))) return false;
    std::uint32_t tid = seen & kTidBits;
    if (dead != nullptr) TidOf(dead).compare_exchange_strong(tid, 0);
    DropStarvingClaim(machine, seen & kTidBits);
    holderDied = (seen & kKeptBit) == 0;
    return true;
}

// Sleeps while the word is `seen`, at most one slice, to a deadline of
// CLOCK_MONOTONIC (FUTEX_WAIT_BITSET's clock unless told otherwise), so
// that a step of the wall clock neither stretches nor cuts it. Result:
// true when the slice ran out.
bool SleepOnWord(MachineHeader* machine, std::uint32_t seen) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += kSleepSliceNanoseconds;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_nsec -= 1'000'000'000;
        ++until.tv_sec;
    }
    return syscall(SYS_futex, &machine->lockWord, FUTEX_WAIT_BITSET, seen, &until, nullptr,
                   FUTEX_BITSET_MATCH_ANY) != 0 &&
           errno == ETIMEDOUT;
}

// A taker that has slept before takes the word with the sleepers' mark,
// since others may still sleep on it: its release wakes the next.
std::uint32_t TakenWord(std::uint32_t tid, bool slept) { return tid | (slept ? kWaitersBit : 0); }

// A holder that lives but is stopped (SIGSTOP, Ctrl-Z) holds the others
// up, as Forbid must. A taker held up by it for a second says so once, on
// its error stream, naming the process, and goes on waiting.
constexpr auto kHeldUpBeforeSaying = std::chrono::seconds(1);

struct HeldUp {
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    bool said = false;
};

// The process of thread `tid` and its name, from /proc/TID/status, when
// that thread is stopped. One open, one read, one close.
bool StoppedThread(std::uint32_t tid, long& pid, std::string& name) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%u/status", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    const std::string_view status(text, static_cast<std::size_t>(got));
    const auto field = [&](std::string_view key) {
        const auto at = status.find(key);
        if (at == std::string_view::npos) return std::string_view{};
        const auto start = status.find_first_not_of(" \t", at + key.size());
        const auto end = status.find('\n', start);
        return start == std::string_view::npos ? std::string_view{} : status.substr(start, end - start);
    };
    const std::string_view state = field("\nState:");
    if (state.empty() || (state.front() != 'T' && state.front() != 't')) return false;
    name = std::string(field("Name:"));
    pid = std::strtol(std::string(field("\nTgid:")).c_str(), nullptr, 10);
    return true;
}

void SayHeldUpByStoppedHolder(HeldUp& heldUp, std::uint32_t holder) {
    if (heldUp.said || std::chrono::steady_clock::now() - heldUp.since < kHeldUpBeforeSaying) return;
    long pid = 0;
    std::string name;
    if (!StoppedThread(holder, pid, name)) return;
    heldUp.said = true;
    std::fprintf(stderr, "%s: waiting for the hosted machine, which process %ld (%s) holds while it is stopped\n",
                 ProgramBaseName(), pid, name.c_str());
}

// Takes the word: a bounded spin, then, while it stays held, a look at
// the thread it names before each sleep. A free word is taken by whoever
// comes first; a sleeper that has been overtaken for kStarvingAfter claims
// the next release (lockStarving), which keeps the word for it. A word kept
// for a taker that has not come for it within a whole slice (stopped, say)
// is taken as it is, and its claim goes. A dead holder's word is taken
// over, also when it names this thread's own TID (a dead holder had it).
// Result: true when a holder was found dead.
bool TakeWord(MachineHeader* machine) {
    const std::uint32_t tid = ThreadId();
    auto word = Word(machine);
    for (int i = 0; i < kTriesBeforeSleep; ++i) {
        std::uint32_t seen = word.load(std::memory_order_relaxed);
        if (seen == 0 && word.compare_exchange_weak(seen, tid, std::memory_order_acquire)) return false;
        __builtin_ia32_pause();
    }
    bool slept = false;
    std::chrono::steady_clock::time_point firstSlept;
    std::uint32_t keptAllSlice = 0;  // a kept word this thread slept a whole slice on
    HeldUp heldUp;
    for (;;) {
        std::uint32_t seen = word.load();
        if (seen == 0) {
            if (!word.compare_exchange_strong(seen, TakenWord(tid, slept))) continue;
            DropStarvingClaim(machine, tid);
            return false;
        }
        if ((seen & kKeptBit) != 0 && (seen & kTidBits) == tid) {
            // Kept for this thread by the last release.
            if (!word.compare_exchange_strong(seen, tid | kWaitersBit)) continue;
            DropStarvingClaim(machine, tid);
            return false;
        }
        if (seen == keptAllSlice) {
            if (!word.compare_exchange_strong(seen, tid | kWaitersBit)) continue;
            DropStarvingClaim(machine, seen & kTidBits);
            DropStarvingClaim(machine, tid);
            return false;
        }
        const Verdict verdict = JudgeHolder(machine, seen);
        if (verdict.holder == Holder::Changed) continue;
        if (verdict.holder == Holder::Dead) {
            bool holderDied = false;
            if (!TakeOver(machine, seen, verdict.dead, holderDied)) continue;
            DropStarvingClaim(machine, tid);
            return holderDied;
        }
        if ((seen & kKeptBit) == 0) SayHeldUpByStoppedHolder(heldUp, seen & kTidBits);
        if ((seen & kWaitersBit) == 0) {
            if (!word.compare_exchange_strong(seen, seen | kWaitersBit)) continue;
            seen |= kWaitersBit;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!slept) firstSlept = now;
        if (slept && now - firstSlept > kStarvingAfter) {
            std::uint32_t none = 0;
            Starving(machine).compare_exchange_strong(none, tid);
        }
        slept = true;
        const bool wholeSlice = SleepOnWord(machine, seen);
        keptAllSlice = wholeSlice && (seen & kKeptBit) != 0 ? seen : 0;
    }
}

// The starving taker to keep the word for, if it still waits for it: its
// claim is dropped once its thread is gone. Run by the holder.
std::uint32_t StarvingTaker(MachineHeader* machine) {
    std::uint32_t starving = Starving(machine).load();
    if (starving == 0) return 0;
    if (starving == ThreadId()) {
        DropStarvingClaim(machine, starving);
        return 0;
    }
    bool named = false;
    if (FindHolder(machine, starving, named).holder == Holder::Live) return starving;
    Starving(machine).compare_exchange_strong(starving, 0);
    return 0;
}

// Gives the word back: in user space while nobody sleeps on it; else the
// word is left free, or kept for a starving taker, and sleepers are woken
// (all of them when it is kept, so that the one it is kept for wakes).
// A word that no longer names this thread was changed from outside.
void ReleaseWord(MachineHeader* machine) {
    const std::uint32_t tid = ThreadId();
    auto word = Word(machine);
    std::uint32_t seen = tid;
    if (word.compare_exchange_strong(seen, 0, std::memory_order_release)) return;
    for (;;) {
        if ((seen & kTidBits) != tid || (seen & kKeptBit) != 0) MarkMachineBroken("the machine lock");
        const std::uint32_t starving = StarvingTaker(machine);
        const std::uint32_t released = starving != 0 ? starving | kKeptBit | kWaitersBit : 0;
        if (word.compare_exchange_strong(seen, released, std::memory_order_release)) {
            if ((seen & kWaitersBit) != 0 || starving != 0)
                syscall(SYS_futex, &machine->lockWord, FUTEX_WAKE, starving != 0 ? INT_MAX : 1, nullptr, nullptr, 0);
            return;
        }
    }
}

}  // namespace

void LockMachine() {
    MachineHeader* machine = RequireMapped();
    if (tLockDepth++ > 0) return;
    RecordTaker(machine);
    KillPoint("Lock.Recorded");
    const bool holderDied = TakeWord(machine);
    KillPoint("Lock.Taken");
    // Held back only once the lock is held: a program that waits for the
    // lock can still be ended.
    EnterCritical();
    auto released = std::atomic_ref(machine->lockReleased);
    const bool releasedCleanly = released.load() != 0;
    released.store(0);
    if (holderDied || !releasedCleanly) Recover(machine);
    if (machine->broken != 0) RefuseBrokenMachine();
}

void InitialiseMachineLock(MachineHeader* machine) {
    for (LockEntrant& entrant : machine->lockEntrants) InitialiseRobustMutex(&entrant.life);
    machine->lockWord = 0;
    machine->lockStarving = 0;
    machine->lockReleased = 1;
}

void ClearDeadEntrants() {
    MachineHeader* machine = RequireMapped();
    for (LockEntrant& entrant : machine->lockEntrants) {
        std::uint32_t stale = TidOf(&entrant.record).load();
        if (stale == 0 || &entrant.record == tRecord || LifeMutexHeld(&entrant.life)) continue;
        TidOf(&entrant.record).compare_exchange_strong(stale, 0);
    }
    // A slot that is not Live keeps the record of a thread that died after
    // its word went back: cleared while this thread holds the slot's life
    // mutex, so that no borrower takes the slot meanwhile.
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        Task* task = &machine->tasks[i];
        std::uint32_t stale = TidOf(&task->tc_Lock).load();
        if (stale == 0 || &task->tc_Lock == tRecord ||
            std::atomic_ref(machine->taskStates[i]).load() == static_cast<ULONG>(TaskState::Live))
            continue;
        const int rc = pthread_mutex_trylock(&task->tc_Life);
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&task->tc_Life);
        if (rc != 0 && rc != EOWNERDEAD) continue;
        TidOf(&task->tc_Lock).compare_exchange_strong(stale, 0);
        pthread_mutex_unlock(&task->tc_Life);
    }
}

bool StaleLockRecordSeen() {
    MachineHeader* machine = RequireMapped();
    for (LockEntrant& entrant : machine->lockEntrants) {
        if (TidOf(&entrant.record).load() != 0 && !MutexWordShowsLiveOwner(&entrant.life)) return true;
    }
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        Task* task = &machine->tasks[i];
        if (TidOf(&task->tc_Lock).load() != 0 &&
            std::atomic_ref(machine->taskStates[i]).load() != static_cast<ULONG>(TaskState::Live) &&
            !MutexWordShowsLiveOwner(&task->tc_Life))
            return true;
    }
    return false;
}

Task* AdoptBorrowedSlot() {
    Task* task = std::exchange(tBorrowed, nullptr);
    if (task != nullptr) tRecordLife = nullptr;
    return task;
}

void UnlockMachineLettingGo(pthread_mutex_t* life) {
    if (tLockDepth == 1) tRecordLife = life;
    UnlockMachine();
}

void SetRecovery(RecoveryHook recovery) { gRecovery = recovery; }

bool DeferredUntilUnlock(UnlockAction action, const Task* subject) {
    for (std::size_t i = 0; i < tUnlockActionCount; ++i) {
        if (tUnlockActions[i].action == action && tUnlockActions[i].subject == subject) return true;
    }
    return false;
}

bool RoomToDeferUntilUnlock() { return tLockDepth > 0 && tUnlockActionCount < kUnlockActions; }

void DeferUntilUnlock(UnlockAction action, Task* subject) {
    if (!RoomToDeferUntilUnlock()) Fatal("an action deferred until the unlock without room for it");
    tUnlockActions[tUnlockActionCount++] = {action, subject};
}

void BecomeTaskThread() { tTaskThread = true; }


void UnlockMachine() {
    if (tLockDepth == 0) return;  // a Permit without Forbid
    if (--tLockDepth > 0) return;
    MachineHeader* machine = RequireMapped();
    std::atomic_ref(machine->lockReleased).store(1);
    KillPoint("Lock.Releasing");
    ReleaseWord(machine);
    KillPoint("Lock.Unlocked");
    ForgetRecord();
    RunUnlockActions();
    LeaveCritical();
}

bool HoldsMachineLock() { return tLockDepth > 0; }

void ForgetInheritedLock() {
    tLockDepth = 0;
    tRecord = nullptr;
    tRecordLife = nullptr;
    tBorrowed = nullptr;
    tTaskThread = false;
    tUnlockActionCount = 0;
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

}  // namespace hosted::internal
