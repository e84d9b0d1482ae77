// CheckSignal(mask)
// The signals of `mask` that this task has received, cleared as they are
// returned; the others stay as they are. It never waits: a program that
// works through a queue looks at Ctrl-C with it between two items.
#include <proto/dos.h>
#include <proto/exec.h>

LONG CheckSignal(LONG mask) {
    const ULONG bits = static_cast<ULONG>(mask);
    return static_cast<LONG>(SetSignal(0, bits) & bits);
}
