// CopyMem: copies bytes from one place to another.
#include <proto/exec.h>

#include <cstring>

// CopyMem(source, dest, size)
// Copies `size` bytes from `source` to `dest`; overlapping ranges are
// copied as if through a buffer.
void CopyMem(CONST_APTR source, APTR dest, IPTR size) {
    if (size != 0) std::memmove(dest, source, size);
}
