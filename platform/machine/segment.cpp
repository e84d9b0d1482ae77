// The hosted machine's segment: mapping at the fixed address and
// initialisation (attach and detach: process/attach.cpp). The file behind
// it is segment_file.cpp.
#include "machine/segment.h"

#include "machine/links.h"
#include "machine/lock.h"

#include <hosted/machine.h>

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hosted {
namespace internal {
namespace {

// Clear of the program, its libraries and, on 64 bits, of the sanitizers'
// shadow and allocator regions.
constexpr IPTR kSegmentAddress = static_cast<IPTR>(sizeof(void*) == 4 ? 0x30000000ULL : 0x4f0000000000ULL);

constinit MachineHeader* gMapped = nullptr;  // mapped header, attached or not
constinit bool gAttached = false;
constinit Task* gSelf = nullptr;

// A page of the segment that its file no longer holds (another process of
// the user truncated the file while it was mapped) ends whoever touches it
// with SIGBUS. Such a fault ends the program with one line and 20 instead:
// the line is written beforehand, since a signal handler may only write it
// and exit. Should several threads meet it at once, the first says so and
// ends the process, and the others wait for that. A SIGBUS of another
// cause goes to the action that was there before.
constinit char gTruncatedLine[256]{};
constinit std::size_t gTruncatedLineLength = 0;
constinit std::atomic<bool> gTruncationReported{false};
constinit struct sigaction gEarlierBusAction {};

void OnBusError(int signalNumber, siginfo_t* info, void* context) {
    const IPTR at = reinterpret_cast<IPTR>(info->si_addr);
    if (info->si_code > 0 && at - kSegmentAddress < kSegmentSize) {
        if (!gTruncationReported.exchange(true)) {
            (void)!write(STDERR_FILENO, gTruncatedLine, gTruncatedLineLength);
            _exit(20);
        }
        for (;;) pause();
    }
    if ((gEarlierBusAction.sa_flags & SA_SIGINFO) != 0) {
        gEarlierBusAction.sa_sigaction(signalNumber, info, context);
    } else if (gEarlierBusAction.sa_handler != SIG_DFL && gEarlierBusAction.sa_handler != SIG_IGN) {
        gEarlierBusAction.sa_handler(signalNumber);
    } else {
        // Taken when the handler returns, as it would have been at once.
        signal(SIGBUS, SIG_DFL);
        raise(SIGBUS);
    }
}

// The line names the program that maps the segment next; the handler is
// put in place once per process.
void PrepareTruncationLine() {
    const char* program = *ProgramBaseName() != '\0' ? ProgramBaseName() : program_invocation_short_name;
    const std::string line =
        std::string(program) + ": " + DamagedMachineText({}, "its segment file was truncated") + "\n";
    gTruncatedLineLength = std::min(line.size(), sizeof gTruncatedLine);
    std::memcpy(gTruncatedLine, line.data(), gTruncatedLineLength);
    static const bool installed = [] {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = OnBusError;
        return sigaction(SIGBUS, &action, &gEarlierBusAction) == 0;
    }();
    (void)installed;
}

bool MapAtFixedAddress(int fd, std::string& error) {
    PrepareTruncationLine();  // before the mapping, which another thread may touch at once
    void* want = reinterpret_cast<void*>(kSegmentAddress);
    void* got = mmap(want, kSegmentSize, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    if (got == MAP_FAILED || got != want) {
        const int why = got == MAP_FAILED ? errno : EEXIST;
        if (got != MAP_FAILED) munmap(got, kSegmentSize);
        char where[96];
        std::snprintf(where, sizeof where, "address range %#llx-%#llx",
                      static_cast<unsigned long long>(kSegmentAddress),
                      static_cast<unsigned long long>(kSegmentAddress + kSegmentSize));
        error = std::string(where) +
                (why == EEXIST ? " is already in use" : std::string(" cannot be mapped: ") + std::strerror(why));
        return false;
    }
    gMapped = static_cast<MachineHeader*>(got);
    return true;
}

}  // namespace

void InitialiseMachine(MachineHeader* machine) {
    std::memset(static_cast<void*>(machine), 0, sizeof(MachineHeader));
    machine->layoutVersion = kLayoutVersion;
    machine->headerSize = sizeof(MachineHeader);
    machine->segmentSize = kSegmentSize;
    InitialiseMachineLock(machine);
    for (OwedWake& owed : machine->owedWakes) InitialiseRobustMutex(&owed.mutex);
    for (Task& task : machine->tasks) InitialiseRobustMutex(&task.tc_Life);
    InitialiseList(&machine->publicPorts);
    machine->publicPorts.lh_Type = NT_MSGPORT;
    for (std::size_t i = 0; i < kChunkCount; ++i)
        machine->chunks[i] = i >= kFirstArenaChunk && i < kEndArenaChunk ? kChunkFree : kChunkReserved;
    RecordMachineOrigin(machine);
    machine->magic = kMachineMagic;
}

bool MachineIntact(const MachineHeader* machine) {
    return machine->magic == kMachineMagic && machine->layoutVersion == kLayoutVersion &&
           machine->headerSize == sizeof(MachineHeader) && machine->segmentSize == kSegmentSize &&
           machine->broken == 0 && machine->pointerSize == sizeof(void*);
}

bool MachineMarkedBroken(const MachineHeader* machine) {
    return machine->magic == kMachineMagic && machine->broken != 0;
}

std::string DamagedMachineText(const std::string& path, const char* what) {
    return "the hosted machine" + (path.empty() ? "" : " " + path) + " is damaged" +
           (what != nullptr ? std::string(" (") + what + ")" : "") + "; it is laid out afresh once no program uses it";
}

char* ChunkAddress(std::size_t index) { return reinterpret_cast<char*>(MappedMachine()) + index * kChunkSize; }

std::size_t ChunkOf(const void* address) {
    const auto at = reinterpret_cast<IPTR>(address);
    const auto base = reinterpret_cast<IPTR>(MappedMachine());
    return at >= base && at - base < kSegmentSize ? (at - base) / kChunkSize : kChunkCount;
}

bool InSegment(const void* address, std::size_t size) {
    if (gMapped == nullptr) return false;
    const auto at = reinterpret_cast<IPTR>(address);
    const auto base = reinterpret_cast<IPTR>(MappedMachine());
    return at >= base && at - base <= kSegmentSize && size <= kSegmentSize - (at - base);
}

std::size_t TaskIndex(const Task* task) {
    const auto at = reinterpret_cast<IPTR>(task);
    const auto first = reinterpret_cast<IPTR>(MappedMachine()->tasks);
    if (at < first || (at - first) % sizeof(Task) != 0) return kMaxTasks;
    const std::size_t index = (at - first) / sizeof(Task);
    return index < kMaxTasks ? index : kMaxTasks;
}

MachineHeader* AttachedMachine() { return gAttached ? gMapped : nullptr; }
Task* Self() { return gSelf; }
void SetAttached(bool attached) { gAttached = attached; }
void SetSelf(Task* self) { gSelf = self; }
MachineHeader* MappedMachine() { return gMapped; }

bool MapSegment(SegmentUse use, SegmentFile& file, std::string& error) {
    if (!OpenSegmentFile(use, file, error)) return false;
    if (MapAtFixedAddress(file.fd, error)) return true;
    ReleaseSegmentFile(file);
    return false;
}

void UnmapSegment() {
    if (gMapped != nullptr) munmap(gMapped, kSegmentSize);
    gMapped = nullptr;
}

void ForgetSegmentAtExit() { gMapped = nullptr; }

void RefuseBrokenMachine() {
    std::fprintf(stderr, "%s: %s\n", ProgramBaseName(), DamagedMachineText().c_str());
    _exit(20);
}

void MarkMachineBroken(const char* what) {
    MachineHeader* machine = MappedMachine();
    if (machine == nullptr) Fatal("exec call without an attached hosted machine");
    machine->broken = 1;
    std::fprintf(stderr, "%s: %s\n", ProgramBaseName(), DamagedMachineText({}, what).c_str());
    _exit(20);
}

void InitialiseRobustMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

bool MutexWordShowsLiveOwner(pthread_mutex_t* mutex) {
    const int word = MutexWord(mutex).load(std::memory_order_acquire);
    return (word & FUTEX_TID_MASK) != 0 && (word & FUTEX_OWNER_DIED) == 0;
}

bool LifeMutexHeld(pthread_mutex_t* life) {
    // A word with an owner's TID and no owner-died mark is one that a try
    // would find held (EBUSY); a plain load says so without taking the
    // line from the threads that write beside it (a task's signal word).
    if (MutexWordShowsLiveOwner(life)) return true;
    const int rc = pthread_mutex_trylock(life);
    if (rc == EBUSY) return true;
    // Taken: its owner is gone (EOWNERDEAD) or never held it.
    if (rc == EOWNERDEAD) pthread_mutex_consistent(life);
    if (rc == 0 || rc == EOWNERDEAD) pthread_mutex_unlock(life);
    return false;
}

void Fatal(const char* what) {
    std::fprintf(stderr, "chronavel hosted machine: %s\n", what);
    std::abort();
}

}  // namespace internal

using namespace internal;

bool IsAttached() { return gAttached; }

std::size_t SegmentSize() { return kSegmentSize; }
IPTR SegmentAddress() { return kSegmentAddress; }

}  // namespace hosted
