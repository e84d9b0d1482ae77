// intuition.library operations of the hosted platform.
#pragma once
#include <exec/types.h>

// The library's base, opened by the program that uses the library. The
// hosted operations do not read it; its type stays opaque.
struct IntuitionBase;
extern struct IntuitionBase* IntuitionBase;

// Seconds and microseconds since 1978-01-01 00:00:00 local time.
void CurrentTime(ULONG* seconds, ULONG* micros);
