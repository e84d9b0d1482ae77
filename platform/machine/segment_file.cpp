// The segment file: its place and name, the owner checks, the start and
// liveness locks, and the origin stamped into the header (pointer size,
// PID namespace).
//
// Its place is /dev/shm, which stays while the user's login sessions come
// and go, so that a daemon started at boot or from cron and the programs of
// a session always meet. Another user can take the name there first; then
// the user's runtime directory serves, where nobody else can, as long as
// it is safe (see RuntimeDirectory). A machine found in use in the runtime
// directory is joined there, and once nobody uses it the next start lays
// the machine out in /dev/shm again where it can.
#include "machine/segment_file.h"

#include "machine/segment.h"

#include <hosted/machine.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace hosted {
namespace internal {
namespace {

constexpr off_t kStartByte = 0;
constexpr off_t kLifeByte = 1;
constexpr mode_t kRuntimeDirectoryMode = 0700;
constexpr char kSharedMemoryDirectory[] = "/dev/shm";

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string FileIn(const std::string& directory, uid_t user) {
    return directory + "/chronavel-hosted-" + std::to_string(user) + "-" HOSTED_ABI_NAME "-" +
           std::to_string(sizeof(void*) * 8) + "bit-v" + std::to_string(kLayoutVersion);
}

// The runtime directory counts only when no other user can have put a file
// in it: a real directory (lstat, so a symlink to one does not count) that
// the user owns, closed to everyone else. Empty when it does not count.
std::string RuntimeDirectory(uid_t user) {
    std::string runtime = "/run/user/" + std::to_string(user);
    struct stat st {};
    if (lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user &&
        (st.st_mode & 0777) == kRuntimeDirectoryMode)
        return runtime;
    return {};
}

// Whether the name at `path` is free or the user's alone: no file, or a
// regular file of the user's that no other user may open.
bool NameIsTheUsers(const std::string& path, uid_t user) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_uid == user && (st.st_mode & 077) == 0;
}

// One byte under an open file description lock: it belongs to this open of
// the file, not to the process, and lasts until the last descriptor or
// mapping of that open goes. `wait`: block until it can be had.
bool LockByte(int fd, off_t byte, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Whether a process maps the user's segment file at `path`: someone holds
// its liveness lock. Only looks (F_OFD_GETLK), so that it never stands in
// the way of a start that wants to take the lock.
bool InUse(const std::string& path, uid_t user) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLifeByte;
    lock.l_len = 1;
    const bool used = fstat(fd, &st) == 0 && st.st_uid == user &&
                      fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return used;
}

// Only this user may read the segment or post to its ports: a file that
// another user made (a squatter) or that others can open is refused. Looked
// at before anything changes the file, so that root never alters another
// user's file.
bool CheckOwner(const SegmentFile& file, uid_t user, off_t& size, std::string& error) {
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        error = SystemError("cannot inspect segment " + file.path);
        return false;
    }
    if (st.st_uid != user) {
        error = "segment " + file.path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        error = "segment " + file.path + " is open to other users";
        return false;
    }
    // A umask may have taken the owner's own bits from a file just made.
    if ((st.st_mode & 0600) != 0600) (void)fchmod(file.fd, 0600);
    size = st.st_size;
    return true;
}

// Attach takes the liveness lock exclusively when it can, which tells that
// no other process maps the segment; else it shares it with them, as a
// reader does. Only a start that is alone keeps the start lock, until it
// has laid the machine out (ReleaseSegmentFile): once a process shares the
// liveness lock nobody can lay the machine out afresh under it, so a start
// that then waits for the machine lock, and is stopped there, keeps no
// other start or reader waiting.
bool TakeLocks(SegmentUse use, SegmentFile& file, std::string& error) {
    const bool attach = use == SegmentUse::Attach;
    if (LockByte(file.fd, kStartByte, attach ? F_WRLCK : F_RDLCK, true)) {
        file.alone = attach && LockByte(file.fd, kLifeByte, F_WRLCK, false);
        if (file.alone) return true;
        const bool shareable = !attach || errno == EAGAIN || errno == EACCES;
        if (shareable && LockByte(file.fd, kLifeByte, F_RDLCK, false)) {
            LockByte(file.fd, kStartByte, F_UNLCK, false);
            return true;
        }
    }
    error = SystemError("cannot lock segment " + file.path);
    return false;
}

// The file's pages are taken from its file system only as they are first
// touched, and one that the file system cannot give (a full /dev/shm) ends
// the toucher with SIGBUS. So the pages that every process writes or reads
// (the header, and the last chunk that a reader may copy into) are taken
// before the machine is laid out; arenas take theirs as they claim chunks.
bool ReserveFixedPages(const SegmentFile& file, std::string& error) {
    constexpr off_t kHeaderBytes = static_cast<off_t>(kHeaderChunks * kChunkSize);
    constexpr off_t kLastChunk = static_cast<off_t>(kEndArenaChunk * kChunkSize);
    if (fallocate(file.fd, 0, 0, kHeaderBytes) == 0 &&
        fallocate(file.fd, 0, kLastChunk, static_cast<off_t>(kSegmentSize) - kLastChunk) == 0)
        return true;
    if (errno == EOPNOTSUPP) return true;  // a file system that cannot reserve: pages are taken as they are touched
    error = errno == ENOSPC ? "no memory left for segment " + file.path
                            : SystemError("cannot reserve segment " + file.path);
    return false;
}

// Sizes the file when no other process maps it; otherwise its size must
// already be the machine's, since shrinking or growing it would pull pages
// from under the processes that map it. Attaching only ever sizes the file
// to the machine's size, so a size of the machine's seen before the start
// lock is still the size under it.
bool CheckSize(SegmentUse use, const SegmentFile& file, off_t sizeSeen, std::string& error) {
    if (use == SegmentUse::Attach && file.alone) {
        if (ftruncate(file.fd, static_cast<off_t>(kSegmentSize)) == 0) return ReserveFixedPages(file, error);
        error = SystemError("cannot size segment " + file.path);
        return false;
    }
    if (static_cast<std::uint64_t>(sizeSeen) == kSegmentSize) return true;
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        error = SystemError("cannot inspect segment " + file.path);
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) == kSegmentSize) return true;
    error = "segment " + file.path + " has the wrong size (" + std::to_string(st.st_size) + " bytes)" +
            (use == SegmentUse::Attach ? " while other processes use it" : "");
    return false;
}

struct PidNamespace {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;  // 0: unknown
};

PidNamespace NamespaceOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The kernel's request (Linux 6.11 on) for a descriptor of the PID
// namespace of a pidfd's process; C library headers may not have it yet.
#ifdef PIDFD_GET_PID_NAMESPACE
constexpr unsigned long kGetPidNamespace = PIDFD_GET_PID_NAMESPACE;
#else
constexpr unsigned long kGetPidNamespace = _IO(0xFF, 5);
#endif

// This process's PID namespace, as the device and inode of its nsfs file.
// By a pidfd where the kernel has the request, which spares the path walk
// through /proc's links; else by /proc/self/ns/pid. Both name the same
// file, so processes that take either way agree.
PidNamespace OwnPidNamespace() {
    struct stat st {};
    const int pidfd = pidfd_open(getpid(), 0);
    if (pidfd >= 0) {
        const int ns = ioctl(pidfd, kGetPidNamespace, 0);
        close(pidfd);
        if (ns >= 0) {
            const bool seen = fstat(ns, &st) == 0;
            close(ns);
            if (seen) return NamespaceOf(st);
        }
    }
    if (stat("/proc/self/ns/pid", &st) != 0) return {};
    return NamespaceOf(st);
}

void CloseSegmentFile(SegmentFile& file) {
    close(file.fd);
    file.fd = -1;
    file.alone = false;
}

enum class Opening {
    Opened,
    NameTaken,  // the name is not the user's alone there; nothing touched
    Failed,
};

// Opens the file at `path` for `use`, checks its owner and takes its locks.
Opening OpenAt(const std::string& path, SegmentUse use, uid_t user, SegmentFile& file,
               std::string& error) {
    const bool attach = use == SegmentUse::Attach;
    file.path = path;
    file.alone = false;
    file.fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (attach ? O_CREAT : 0), 0600);
    if (file.fd < 0) {
        const bool missing = errno == ENOENT && !attach;
        // A symlink, a file that the user may not open, a directory or a
        // socket at the name: someone else holds it.
        const bool taken = errno == ELOOP || errno == EACCES || errno == EPERM || errno == EISDIR || errno == ENXIO;
        error = missing ? "no hosted machine: segment " + path + " does not exist"
                        : SystemError("cannot open segment " + path);
        return taken ? Opening::NameTaken : Opening::Failed;
    }
    off_t size = 0;
    if (!CheckOwner(file, user, size, error)) {
        CloseSegmentFile(file);
        return Opening::NameTaken;
    }
    if (TakeLocks(use, file, error) && CheckSize(use, file, size, error)) return Opening::Opened;
    CloseSegmentFile(file);
    return Opening::Failed;
}

// An attach that is alone at the file in /dev/shm joins a machine that is
// in use in the runtime directory instead. Should its last user have gone
// meanwhile, the attach goes back to /dev/shm for good: every start passes
// there first, so two starts never lay out one machine in each place.
bool JoinInRuntimeDirectory(const std::string& runtime, uid_t user, SegmentFile& file,
                            std::string& error) {
    const std::string shared = file.path;
    CloseSegmentFile(file);
    if (OpenAt(runtime, SegmentUse::Attach, user, file, error) != Opening::Opened) return false;
    if (!file.alone) return true;
    CloseSegmentFile(file);
    return OpenAt(shared, SegmentUse::Attach, user, file, error) == Opening::Opened;
}

}  // namespace

bool OpenSegmentFile(SegmentUse use, SegmentFile& file, std::string& error) {
    const uid_t user = geteuid();
    if (use == SegmentUse::Read)
        return OpenAt(SegmentPathOf(user), use, user, file, error) == Opening::Opened;
    const Opening shared = OpenAt(FileIn(kSharedMemoryDirectory, user), use, user, file, error);
    const bool joined = shared == Opening::Opened && !file.alone;
    if (joined || shared == Opening::Failed) return joined;
    // Alone in /dev/shm, or the name there is not the user's: the runtime
    // directory's turn, when it is safe.
    const std::string runtimeDirectory = RuntimeDirectory(user);
    if (runtimeDirectory.empty()) return shared == Opening::Opened;
    const std::string runtime = FileIn(runtimeDirectory, user);
    if (shared == Opening::NameTaken) return OpenAt(runtime, use, user, file, error) == Opening::Opened;
    return !InUse(runtime, user) || JoinInRuntimeDirectory(runtime, user, file, error);
}

void ReleaseSegmentFile(SegmentFile& file) {
    if (file.fd < 0) return;
    // Explicitly: a mapping keeps the open file, and every lock on it, alive
    // after the descriptor is closed.
    if (file.alone) {
        LockByte(file.fd, kLifeByte, F_RDLCK, false);
        LockByte(file.fd, kStartByte, F_UNLCK, false);
    }
    CloseSegmentFile(file);
}

void RecordMachineOrigin(MachineHeader* machine) {
    const PidNamespace own = OwnPidNamespace();
    machine->pointerSize = sizeof(void*);
    machine->pidNamespaceDevice = own.device;
    machine->pidNamespaceInode = own.inode;
}

bool SharesPidNamespace(const MachineHeader* machine, const std::string& path, std::string& error) {
    const PidNamespace own = OwnPidNamespace();
    if (machine->pidNamespaceInode == 0 || own.inode == 0) return true;
    if (machine->pidNamespaceDevice == own.device && machine->pidNamespaceInode == own.inode) return true;
    error = "segment " + path + " belongs to another PID namespace";
    return false;
}

}  // namespace internal

std::string SegmentPathOf(uid_t user) {
    using namespace internal;
    const std::string shared = FileIn(kSharedMemoryDirectory, user);
    const std::string runtimeDirectory = RuntimeDirectory(user);
    if (runtimeDirectory.empty()) return shared;
    const std::string runtime = FileIn(runtimeDirectory, user);
    if (!NameIsTheUsers(shared, user)) return runtime;
    return InUse(runtime, user) && !InUse(shared, user) ? runtime : shared;
}

std::string SegmentPath() { return SegmentPathOf(geteuid()); }

}  // namespace hosted
