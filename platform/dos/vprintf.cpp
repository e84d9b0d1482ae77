// VPrintf: formatted text on the current output.
#include "format.h"

#include <proto/dos.h>

#include <cstdio>

// VPrintf(format, argv)
// Formats `format` with one IPTR argument per conversion, read from the
// array of IPTR slots that `argv` points at (the rules are
// those of WriteFormatted) and writes it to standard output through the C
// library's stdout, without allocating.
// Result: the number of characters written; -1 when the process has no
// output, in which case nothing is written, or when a write failed (IoErr
// gives the dos code of the failure).
LONG VPrintf(CONST_STRPTR format, RAWARG argv) {
    if (Output() == nullptr) {
        return -1;
    }
    if (format == nullptr) {
        return 0;
    }
    return hosted::dos::WriteFormatted(stdout, format, reinterpret_cast<const IPTR*>(argv));
}
