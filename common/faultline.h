// The line that says why a program failed when its standard output could
// not take what it printed: the dos fault text of `code` under `header`,
// as PrintFault makes it, but on the C runtime's standard error, since
// PrintFault writes to the current output, the stream that failed.
#pragma once
#include <proto/dos.h>

#include <cstdio>

inline constexpr LONG FAULT_LINE_SIZE = 256;

inline void PrintFaultToError(LONG code, CONST_STRPTR header) {
    char line[FAULT_LINE_SIZE];
    Fault(code, header, line, FAULT_LINE_SIZE);
    std::fprintf(stderr, "%s\n", line);
}
