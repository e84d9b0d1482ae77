// Start-up supplement of the programs built for AROS: when the program
// ends, by a return from main or by exit(), what it wrote through dos to
// its current output and is still in that stream's buffer is written out.
//
// Why: dos buffers Output() itself (fully on a file, by line on a
// console), and PrintFault and Printf write into that buffer. AROS's C
// library (stdcio and posixc, ABI v1) keeps a buffer of its own for stdout
// on the same stream, and a program that links it loses at its end what
// dos still holds: without this, "Tavish >file BOGUS" leaves the file
// empty, where the same PrintFault without the C library's stdio reaches
// the file when the shell closes it. Flushing here, before the C library shuts down, gives the
// programs the end that AmigaDOS promises, with no change to their sources.
#include <proto/dos.h>

namespace {

struct FlushOutputAtEnd {
    FlushOutputAtEnd() = default;
    FlushOutputAtEnd(const FlushOutputAtEnd&) = delete;
    FlushOutputAtEnd& operator=(const FlushOutputAtEnd&) = delete;
    ~FlushOutputAtEnd() {
        if (const BPTR output = Output(); output != 0) Flush(output);
    }
};

// Destroyed after main has ended and before the C library is closed.
const FlushOutputAtEnd flushOutputAtEnd;

}  // namespace
