// Standard streams at attach: closed descriptors filled with /dev/null and
// stdout given a buffer of its own.
#include "process/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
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
    std::setvbuf(stdout, gStdoutBuffer, isatty(1) ? _IOLBF : _IOFBF, sizeof gStdoutBuffer);
    gPrepared = true;
}

}  // namespace hosted::internal
