// The hosted machine's segment: naming, opening with the owner checks,
// mapping at the fixed address, initialisation, attach and detach.
#include "machine/segment.h"

#include "machine/arena.h"
#include "machine/lock.h"
#include "machine/standard_streams.h"
#include "machine/tasks.h"

#include <hosted/machine.h>
#include <proto/exec.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
constinit pid_t gAttachedPid = 0;

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool LockFile(int fd, int lockType) {
    while (flock(fd, lockType) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Only this user may read the segment or post to its ports: refuse one
// that another user made (a squatter) or that others can open.
bool CheckOwnership(int fd, bool create, std::string& error) {
    struct stat st {};
    if (create) (void)fchmod(fd, 0600);
    if (fstat(fd, &st) != 0) {
        error = SystemError("cannot inspect segment " + SegmentName());
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = "segment " + SegmentName() + " belongs to another user (uid " +
                std::to_string(st.st_uid) + ")";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        error = "segment " + SegmentName() + " is open to other users";
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) != kSegmentSize) {
        if (!create) {
            error = "segment " + SegmentName() + " is not initialised";
            return false;
        }
        if (ftruncate(fd, static_cast<off_t>(kSegmentSize)) != 0) {
            error = SystemError("cannot size segment " + SegmentName());
            return false;
        }
    }
    return true;
}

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

// Lays out a fresh machine. Runs under the exclusive flock with no live
// task, so nobody else touches the segment meanwhile.
void InitialiseMachine(MachineHeader* machine) {
    std::memset(static_cast<void*>(machine), 0, sizeof(MachineHeader));
    machine->layoutVersion = kLayoutVersion;
    machine->headerSize = sizeof(MachineHeader);
    machine->segmentSize = kSegmentSize;
    InitialiseMachineLock(machine);
    NewList(&machine->publicPorts);
    machine->publicPorts.lh_Type = NT_MSGPORT;
    for (std::size_t i = 0; i < kChunkCount; ++i)
        machine->chunks[i] = i >= kFirstArenaChunk && i < kEndArenaChunk ? kChunkFree : kChunkReserved;
    machine->chunkHint = kFirstArenaChunk;
    machine->magic = kMachineMagic;
}

// Keeps the machine when it is intact and some task lives; otherwise
// starts it afresh (which also gives back what dead tasks left).
void PrepareMachine(MachineHeader* machine) {
    if (MachineIntact(machine)) {
        LockMachine();
        const std::size_t live = SweepDeadTasks();
        UnlockMachine();
        if (live > 0) return;
    }
    InitialiseMachine(machine);
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void DetachAtExit() { Detach(); }

bool AttachTask(int argc, char** argv, std::string& error) {
    int fd = -1;
    if (!MapSegment(true, LOCK_EX, fd, error)) return false;
    PrepareMachine(gMapped);
    ForgetArenas();
    gAttached = true;
    LockMachine();
    Task* self = ClaimTaskSlot(argc > 0 && argv[0] != nullptr ? BaseName(argv[0]) : "");
    UnlockMachine();
    ReleaseSegmentFile(fd);
    if (self == nullptr) {
        gAttached = false;
        UnmapSegment();
        error = "the hosted machine has no free task slot";
        return false;
    }
    gSelf = self;
    gAttachedPid = getpid();
    RouteBreaksTo(self);
    static bool exitHandlerSet = false;
    if (!exitHandlerSet) exitHandlerSet = std::atexit(DetachAtExit) == 0;
    return true;
}

}  // namespace

bool MachineIntact(const MachineHeader* machine) {
    return machine->magic == kMachineMagic && machine->layoutVersion == kLayoutVersion &&
           machine->headerSize == sizeof(MachineHeader) && machine->segmentSize == kSegmentSize &&
           machine->broken == 0;
}

char* ChunkAddress(std::size_t index) { return reinterpret_cast<char*>(MappedMachine()) + index * kChunkSize; }

std::size_t ChunkOf(const void* address) {
    const auto at = reinterpret_cast<IPTR>(address);
    const auto base = reinterpret_cast<IPTR>(MappedMachine());
    return at >= base && at - base < kSegmentSize ? (at - base) / kChunkSize : kChunkCount;
}

bool InSegment(const void* address, std::size_t size) {
    const auto at = reinterpret_cast<IPTR>(address);
    const auto base = reinterpret_cast<IPTR>(MappedMachine());
    return at >= base && at - base <= kSegmentSize && size <= kSegmentSize - (at - base);
}

MachineHeader* Machine() { return gAttached ? gMapped : nullptr; }
Task* Self() { return gSelf; }
MachineHeader* MappedMachine() { return gMapped; }

bool MapSegment(bool create, int lockType, int& fd, std::string& error) {
    fd = shm_open(SegmentName().c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        error = errno == ENOENT && !create ? "no hosted machine: segment " + SegmentName() + " does not exist"
                                           : SystemError("cannot open segment " + SegmentName());
        return false;
    }
    if (!LockFile(fd, lockType)) {
        error = SystemError("cannot lock segment " + SegmentName());
    } else if (CheckOwnership(fd, create, error) && MapAtFixedAddress(fd, error)) {
        return true;
    }
    close(fd);
    fd = -1;
    return false;
}

void ReleaseSegmentFile(int fd) {
    // Explicitly: the mapping keeps the open file alive, and with it a
    // flock that close alone would not drop.
    flock(fd, LOCK_UN);
    close(fd);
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
    EnterCritical();
    const bool attached = AttachTask(argc, argv, error);
    LeaveCritical();
    return attached;
}

void Detach() {
    // A forked child inherits the mapping but not the task.
    if (!gAttached || getpid() != gAttachedPid) return;
    EnterCritical();
    RouteBreaksTo(nullptr);
    ReleaseMachineLock();  // an exit inside Forbid must not leave it held
    LockMachine();
    Task* self = gSelf;
    RetireTask(self);
    gSelf = nullptr;
    pthread_mutex_unlock(&self->tc_Life);
    UnlockMachine();
    gAttached = false;
    UnmapSegment();
    LeaveCritical();
}

bool IsAttached() { return gAttached; }

std::string SegmentName() {
    return "/chronavel-hosted-" + std::to_string(geteuid()) + "-" HOSTED_ABI_NAME "-v" +
           std::to_string(kLayoutVersion);
}

std::size_t SegmentSize() { return kSegmentSize; }
IPTR SegmentAddress() { return kSegmentAddress; }

}  // namespace hosted
