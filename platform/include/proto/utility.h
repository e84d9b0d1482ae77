// utility.library operations of the hosted platform.
#pragma once
#include <utility/date.h>

// The library's base, opened by the program that uses the library. The
// hosted operations do not read it; its type stays opaque.
struct UtilityBase;
extern struct UtilityBase* UtilityBase;

// Seconds since 1978-01-01 00:00:00 to a calendar date, and back.
void Amiga2Date(ULONG seconds, ClockData* result);
ULONG Date2Amiga(ClockData* date);
