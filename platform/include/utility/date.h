// Calendar date as Amiga2Date fills it. wday: 0 is Sunday.
#pragma once
#include <exec/types.h>

struct ClockData {
    UWORD sec;
    UWORD min;
    UWORD hour;
    UWORD mday;
    UWORD month;
    UWORD year;
    UWORD wday;
};
