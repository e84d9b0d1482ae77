// Standard streams at attach: closed descriptors filled with /dev/null and
// stdout given a buffer of its own.
#include "machine/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace hosted::internal {
namespace {

constinit bool gPrepared = false;
constinit bool gStdoutUsable = false;
char gStdoutBuffer[8192];

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Open for writing: a descriptor opened read-only would lose every line.
bool IsWritable(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

bool StandardOutputUsable() { return gPrepared ? gStdoutUsable : IsWritable(1); }

void PrepareStandardStreams() {
    if (gPrepared) return;
    gStdoutUsable = IsWritable(1);
    // In order, so that open() hands out exactly the missing descriptor.
    for (int fd = 0; fd <= 2; ++fd) {
        if (!IsOpen(fd)) (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
    std::setvbuf(stdout, gStdoutBuffer, isatty(1) ? _IOLBF : _IOFBF, sizeof gStdoutBuffer);
    gPrepared = true;
}

}  // namespace hosted::internal
