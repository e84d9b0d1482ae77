// CopyMem: copies `size` bytes from `source` to `dest`; overlapping
// ranges are copied as if through a buffer.
#include <proto/exec.h>

#include <cstring>

void CopyMem(CONST_APTR source, APTR dest, ULONG size) {
    if (size != 0) std::memmove(dest, source, size);
}
