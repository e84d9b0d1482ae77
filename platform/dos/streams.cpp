// Input, Output and Flush: the process's standard streams as dos handles.
#include "process/standard_streams.h"

#include <proto/dos.h>

#include <cstdio>

// Input()
// Result: the handle of the current input, standard input.
BPTR Input() {
    return reinterpret_cast<BPTR>(stdin);
}

// Output()
// Result: the handle of the current output, standard output; 0 when the
// process was started without a usable one.
BPTR Output() {
    return hosted::internal::StandardOutputUsable() ? reinterpret_cast<BPTR>(stdout) : nullptr;
}

// Flush(file)
// Writes out what is buffered for `file`, a handle from Input or Output.
// Result: DOSTRUE (-1) on success, 0 on a failed write (IoErr gives the
// dos code of the failure) or a 0 handle.
// Notes: dos writes through the C library's stdout, the same buffer that
// printf and puts use, so their texts keep the order they were written in.
LONG Flush(BPTR file) {
    if (file == nullptr) {
        return 0;
    }
    if (file == reinterpret_cast<BPTR>(stdin)) {
        return -1;  // nothing is buffered for writing on the input
    }
    return std::fflush(reinterpret_cast<std::FILE*>(file)) == 0 ? -1 : 0;
}
