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

}  // namespace

bool StandardOutputUsable() { return gPrepared ? gStdoutUsable : IsOpen(1); }

void PrepareStandardStreams() {
    if (gPrepared) return;
    gStdoutUsable = IsOpen(1);
    // In order, so that open() hands out exactly the missing descriptor.
    for (int fd = 0; fd <= 2; ++fd) {
        if (!IsOpen(fd)) (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
    std::setvbuf(stdout, gStdoutBuffer, isatty(1) ? _IOLBF : _IOFBF, sizeof gStdoutBuffer);
    gPrepared = true;
}

}  // namespace hosted::internal
