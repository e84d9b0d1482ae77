// IoErr and SetIoErr: the code of the last dos failure of this process.
#include <proto/dos.h>

namespace {
// Each process is one task and runs one thread of platform calls, so the
// task's error code is this process's.
SIPTR LastError = 0;
}  // namespace

// IoErr()
// Result: the code the last failing dos operation left, 0 if none.
SIPTR IoErr() {
    return LastError;
}

// SetIoErr(code)
// Sets the code that IoErr reports. Result: the code it replaces.
SIPTR SetIoErr(SIPTR code) {
    const SIPTR previous = LastError;
    LastError = code;
    return previous;
}
