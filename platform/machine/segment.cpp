// The hosted machine's segment: mapping at the fixed address,
// initialisation, attach and detach. The file behind it is segment_file.cpp.
#include "machine/segment.h"

#include "machine/arena.h"
#include "machine/lock.h"
#include "process/standard_streams.h"
#include "machine/tasks.h"
#include "process/process.h"

#include <hosted/faults.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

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

bool MapAtFixedAddress(int fd, std::string& error) {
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

// Lays out a fresh machine. Runs under the exclusive start lock with no
// other process mapping the segment, so nobody else touches it meanwhile.
void InitialiseMachine(MachineHeader* machine) {
    std::memset(static_cast<void*>(machine), 0, sizeof(MachineHeader));
    machine->layoutVersion = kLayoutVersion;
    machine->headerSize = sizeof(MachineHeader);
    machine->segmentSize = kSegmentSize;
    InitialiseMachineLock(machine);
    InitialiseOwedWakes(machine);
    NewList(&machine->publicPorts);
    machine->publicPorts.lh_Type = NT_MSGPORT;
    for (std::size_t i = 0; i < kChunkCount; ++i)
        machine->chunks[i] = i >= kFirstArenaChunk && i < kEndArenaChunk ? kChunkFree : kChunkReserved;
    RecordMachineOrigin(machine);
    machine->magic = kMachineMagic;
}

// A machine that no other process maps is laid out afresh (which also
// gives back what dead tasks left). One that others map is kept, after the
// dead tasks are swept, when it is intact and of this PID namespace, and
// refused otherwise: laying it out again would pull it from under them.
bool PrepareMachine(MachineHeader* machine, const SegmentFile& file, std::string& error) {
    if (file.alone) {
        InitialiseMachine(machine);
    } else if (!MachineIntact(machine)) {
        error = MachineMarkedBroken(machine)
                    ? DamagedMachineText()
                    : "segment " + file.path + " holds no machine of this build while other processes use it";
        return false;
    } else if (!SharesPidNamespace(machine, file.path, error)) {
        return false;
    } else {
        LockMachine();
        SweepDeadTasks();
        UnlockMachine();
    }
    return true;
}

// Retires the task and unmaps the segment. Ctrl-C stays caught throughout,
// raising nothing once the task starts to leave: its slot may go to
// another task.
void LeaveMachine() {
    EnterCritical();
    DropBreaks();
    ReleaseMachineLock();  // an exit inside Forbid must not leave it held
    LockMachineToLeave();
    KillPoint("Detach.Locked");
    Task* self = gSelf;
    RetireTask(self);
    KillPoint("Detach.Retired");
    gSelf = nullptr;
    pthread_mutex_unlock(&self->tc_Life);
    UnlockMachine();
    gAttached = false;
    UnmapSegment();
    LeaveCritical();
}

// At exit Ctrl-C stays caught once the task has left: there is nothing
// left to break, and the program's return code stands.
void DetachAtExit() {
    if (gAttached) LeaveMachine();
}

// A forked child shares the segment's pages but is not its parent's task.
// It lets go of both at once, so that an exec call there fails plainly
// instead of changing the parent's heaps and lists under its feet, Ctrl-C
// acts as it does on any program, and the child may attach as a task of
// its own.
void LetGoInForkedChild() {
    if (!gAttached) return;
    gSelf = nullptr;
    gAttached = false;
    RouteBreaksTo(nullptr);
    ForgetArenas();
    ForgetInheritedLock();
    UnmapSegment();
}

bool AttachTask(SegmentFile& file, std::string& error) {
    KillPoint("Attach.Mapped");
    // A start that lays the machine out holds the start lock that every
    // other start waits for: a signal that would stop or end it waits until
    // the lock is given up. One that joins holds no lock while it waits for
    // the machine lock, and can be ended there as any program.
    const bool layingOut = file.alone;
    if (layingOut) EnterCritical();
    const bool prepared = PrepareMachine(gMapped, file, error);
    ReleaseSegmentFile(file);
    if (layingOut) LeaveCritical();
    if (!prepared) {
        UnmapSegment();
        return false;
    }
    KillPoint("Attach.Prepared");
    ForgetArenas();
    gAttached = true;
    LockMachine();
    Task* self = ClaimTaskSlot(ProgramBaseName());
    if (self != nullptr) KillPoint("Attach.Claimed");
    UnlockMachine();
    if (self == nullptr) {
        gAttached = false;
        UnmapSegment();
        error = "the hosted machine has no free task slot";
        return false;
    }
    gSelf = self;
    BecomeTaskThread();
    RouteBreaksTo(self);
    static const bool handlersSet =
        std::atexit(DetachAtExit) == 0 && pthread_atfork(nullptr, nullptr, LetGoInForkedChild) == 0;
    (void)handlersSet;
    return true;
}

}  // namespace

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

MachineHeader* AttachedMachine() { return gAttached ? gMapped : nullptr; }
Task* Self() { return gSelf; }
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

void Fatal(const char* what) {
    std::fprintf(stderr, "chronavel hosted machine: %s\n", what);
    std::abort();
}

}  // namespace internal

using namespace internal;

bool Attach(int argc, char** argv, std::string& error) {
    if (gAttached) return true;
    PrepareStandardStreams();
    RecordCommandLine(argc, argv);
    InstallSignalDeferral();
    // Opening and mapping the file change nothing that another process
    // reads, so a signal still acts while a start waits there for the
    // start lock (behind another start that lays the machine out, say).
    SegmentFile file;
    if (!MapSegment(SegmentUse::Attach, file, error)) return false;
    return AttachTask(file, error);
}

void Detach() {
    if (!gAttached) return;
    LeaveMachine();
    RouteBreaksTo(nullptr);
}

bool IsAttached() { return gAttached; }

std::size_t SegmentSize() { return kSegmentSize; }
IPTR SegmentAddress() { return kSegmentAddress; }

}  // namespace hosted
