// intuition.library operations of the hosted platform.
#pragma once
#include <exec/types.h>

// Seconds and microseconds since 1978-01-01 00:00:00 local time.
void CurrentTime(ULONG* seconds, ULONG* micros);
