// Standard streams at attach: closed descriptors filled with /dev/null and
// stdout made a stream of its own, with its own buffer, that writes the way
// a dos handle does.
#include "process/standard_streams.h"

#include <dos/dos.h>
#include <fcntl.h>
#include <poll.h>
#include <proto/dos.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace hosted::internal {
namespace {

constinit bool gPrepared = false;
constinit bool gStdoutUsable = false;
char gStdoutBuffer[8192];

// Open for writing: a descriptor opened read-only would lose every line.
bool IsWritable(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

// Which of the three standard descriptors are open, in one look: poll marks
// a closed one POLLNVAL, and asks nothing of the open ones.
std::array<bool, 3> OpenStandardDescriptors() {
    pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    std::array<bool, 3> present{true, true, true};
    if (poll(fds, 3, 0) < 0) return present;
    for (int fd = 0; fd <= 2; ++fd) present[static_cast<std::size_t>(fd)] = (fds[fd].revents & POLLNVAL) == 0;
    return present;
}

// The dos code of a failed write: a full disk is 221, as AROS gives it for
// a full volume; the others by their AmigaDOS meaning.
LONG DosCodeOfWriteError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ERROR_DISK_FULL;
        case EROFS: return ERROR_DISK_WRITE_PROTECTED;
        case EACCES:
        case EPERM: return ERROR_WRITE_PROTECTED;
        case ENOMEM: return ERROR_NO_FREE_STORE;
        // What AROS's runtime leaves after a flush that could not write.
        default: return ERROR_SEEK_ERROR;
    }
}

// The write side of stdout: all of `data` to descriptor 1. A failed write
// sets the task's IoErr, as dos Write does, and makes the stream's write
// fail (stdio then marks the stream, so ferror, fflush, Flush and VPrintf
// say so). A reader that has gone away, a closed pipe, is the end of the
// console: what follows is dropped as by NIL:, and no write fails, so that
// a viewer piped into a pager that quits keeps replying its records.
ssize_t WriteStandardOutput(void*, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = write(1, data + written, size - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
        } else if (result < 0 && errno == EPIPE) {
            return static_cast<ssize_t>(size);
        } else if (result == 0 || errno != EINTR) {
            SetIoErr(DosCodeOfWriteError(result == 0 ? ENOSPC : errno));
            return -1;
        }
    }
    return static_cast<ssize_t>(size);
}

// stdout on descriptor 1 through WriteStandardOutput; stdout as it was if
// the stream cannot be made.
void ReplaceStandardOutput() {
    constexpr cookie_io_functions_t kWriteOnly{nullptr, WriteStandardOutput, nullptr, nullptr};
    std::fflush(stdout);
    if (std::FILE* stream = fopencookie(nullptr, "w", kWriteOnly)) stdout = stream;
}

}  // namespace

bool StandardOutputUsable() { return gPrepared ? gStdoutUsable : IsWritable(1); }

void PrepareStandardStreams() {
    if (gPrepared) return;
    const std::array<bool, 3> present = OpenStandardDescriptors();
    gStdoutUsable = present[1] && IsWritable(1);
    // In order, so that open() hands out exactly the missing descriptor.
    for (int fd = 0; fd <= 2; ++fd) {
        if (!present[static_cast<std::size_t>(fd)]) (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
    ReplaceStandardOutput();
    std::setvbuf(stdout, gStdoutBuffer, isatty(1) ? _IOLBF : _IOFBF, sizeof gStdoutBuffer);
    gPrepared = true;
}

}  // namespace hosted::internal
