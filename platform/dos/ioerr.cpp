// IoErr and SetIoErr: the code of the last dos failure of this process.
#include <proto/dos.h>

namespace {
// Each process is one task and runs one thread of platform calls, so the
// task's error code is this process's.
LONG LastError = 0;
}  // namespace

// IoErr()
// Result: the code the last failing dos operation left, 0 if none.
LONG IoErr() {
    return LastError;
}

// SetIoErr(code)
// Sets the code that IoErr reports. Result: the code it replaces.
LONG SetIoErr(LONG code) {
    const LONG previous = LastError;
    LastError = code;
    return previous;
}
