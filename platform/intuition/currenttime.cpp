// CurrentTime: the system clock as the platform counts it.
#include <proto/intuition.h>

#include <ctime>

namespace {

// Seconds from 1970-01-01 to 1978-01-01: eight years, two of them leap.
constexpr std::time_t kEpochDifference = (8 * 365 + 2) * 86400L;

// The local offset from UTC of one second of the clock. Offsets change
// only on a whole second, so a caller that reads the clock for every log
// record converts the time zone once per second, not once per record.
struct SecondOffset {
    std::time_t second = -1;
    long offset = 0;
};
thread_local SecondOffset tLastOffset;

long LocalOffsetAt(std::time_t second) {
    if (second != tLastOffset.second) {
        std::tm local{};
        localtime_r(&second, &local);
        tLastOffset = {second, local.tm_gmtoff};
    }
    return tLastOffset.offset;
}

}  // namespace

// CurrentTime(seconds, micros)
// Stores the seconds since 1978-01-01 00:00:00 local time and the
// microseconds within that second. The local offset from UTC is the one in
// force in this second of the clock. Either pointer may be null.
void CurrentTime(ULONG* seconds, ULONG* micros) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t localSeconds = now.tv_sec + LocalOffsetAt(now.tv_sec) - kEpochDifference;
    if (seconds != nullptr) {
        *seconds = static_cast<ULONG>(localSeconds);
    }
    if (micros != nullptr) {
        *micros = static_cast<ULONG>(now.tv_nsec / 1000);
    }
}
