// Calendar dates from seconds since 1978-01-01, and the clock behind them.
#include <proto/intuition.h>
#include <proto/utility.h>

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(Amiga2Date, KnownMoments) {
    struct Case {
        ULONG seconds;
        ClockData date;  // sec, min, hour, mday, month, year, wday
    };
    constexpr Case cases[] = {
        {0, {0, 0, 0, 1, 1, 1978, 0}},                  // the origin, a Sunday
        {86399, {59, 59, 23, 1, 1, 1978, 0}},           // end of the first day
        {86400, {0, 0, 0, 2, 1, 1978, 1}},              // next midnight
        {31535999, {59, 59, 23, 31, 12, 1978, 0}},      // end of the first year
        {31536000, {0, 0, 0, 1, 1, 1979, 1}},
        {699321600, {0, 0, 0, 29, 2, 2000, 2}},         // leap day of a century year
        {699407999, {59, 59, 23, 29, 2, 2000, 2}},
        {699408000, {0, 0, 0, 1, 3, 2000, 3}},
        {1456704000 + 45296, {56, 34, 12, 29, 2, 2024, 4}},
        {3855081600, {0, 0, 0, 1, 3, 2100, 1}},         // 2100 has no leap day
        {4294967295, {15, 28, 6, 7, 2, 2114, 3}},       // the last second
    };
    for (const Case& c : cases) {
        ClockData got{};
        Amiga2Date(c.seconds, &got);
        const ClockData& want = c.date;
        EXPECT_TRUE(got.sec == want.sec && got.min == want.min && got.hour == want.hour &&
                    got.mday == want.mday && got.month == want.month && got.year == want.year &&
                    got.wday == want.wday)
            << c.seconds << " gave " << got.year << '-' << got.month << '-' << got.mday << ' '
            << got.hour << ':' << got.min << ':' << got.sec << " wday " << got.wday;
        ClockData back = want;
        EXPECT_EQ(Date2Amiga(&back), c.seconds) << "Date2Amiga back from " << c.seconds;
    }
}

// A zone of a fixed offset (POSIX TZ), so the expected offset is known.
void UseZoneEastOfUtc(const char* zone) {
    ASSERT_EQ(setenv("TZ", zone, 1), 0);
    tzset();
}

// The seconds of the clock that CurrentTime reads. (std::time may read a
// coarser clock, a tick behind it, and so miss a second that has begun.)
long RealtimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long>(now.tv_sec);
}

// CurrentTime is the clock's seconds plus `offset`, counted from 1978.
void ExpectCurrentTimeWithOffset(long offset) {
    constexpr long kFrom1970To1978 = 252460800;
    const long before = RealtimeSeconds() + offset - kFrom1970To1978;
    ULONG seconds = 0;
    ULONG micros = 0;
    CurrentTime(&seconds, &micros);
    const long after = RealtimeSeconds() + offset - kFrom1970To1978;
    EXPECT_GE(static_cast<long>(seconds), before);
    EXPECT_LE(static_cast<long>(seconds), after);
    EXPECT_LT(micros, 1000000U);
}

TEST(CurrentTime, CountsLocalTimeFrom1978) {
    UseZoneEastOfUtc("<+02>-2");
    ExpectCurrentTimeWithOffset(2 * 3600);
}

// The offset is kept for the second it was looked up in; the next second
// of the clock looks it up again (here: after the zone was changed).
TEST(CurrentTime, TakesTheOffsetOfEachNewSecond) {
    UseZoneEastOfUtc("<+02>-2");
    ExpectCurrentTimeWithOffset(2 * 3600);
    UseZoneEastOfUtc("<+05>-5");
    const std::time_t first = std::time(nullptr);
    for (int waited = 0; std::time(nullptr) == first && waited < 1500; ++waited) usleep(1000);
    ASSERT_NE(std::time(nullptr), first);
    ExpectCurrentTimeWithOffset(5 * 3600);
}

}  // namespace
