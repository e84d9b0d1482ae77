// The formatting engine behind VPrintf, apart from the choice of stream.
#pragma once
#include <exec/types.h>

#include <cstdio>

namespace hosted::dos {

// Formats `format` with one IPTR per conversion from `argv` and writes the
// result to `out` in pieces, without allocating. Conversions:
//   %ld  low 32 bits as a signed LONG     %lu, %lx, %lX  as a ULONG
//   %d   low 16 bits as a signed WORD     %u, %x, %X     as a UWORD
//   %s   a text, "(null)" for null        %c             a character
//   %%   a percent sign
// with the flags "-" (left-justify) and "0" (pad numbers with zeros), a
// width, and a precision that limits the characters of a %s (both held
// at 65535). A null `argv` reads every argument as 0. An unknown conversion is written as it
// stands and takes no argument.
// Result: the number of characters written; -1 when a write to `out`
// failed.
LONG WriteFormatted(std::FILE* out, CONST_STRPTR format, const IPTR* argv);

}  // namespace hosted::dos
