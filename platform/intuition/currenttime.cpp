// CurrentTime: the system clock as the platform counts it.
#include <proto/intuition.h>

#include <ctime>

namespace {
// Seconds from 1970-01-01 to 1978-01-01: eight years, two of them leap.
constexpr std::time_t kEpochDifference = (8 * 365 + 2) * 86400L;
}  // namespace

// CurrentTime(seconds, micros)
// Stores the seconds since 1978-01-01 00:00:00 local time and the
// microseconds within that second. The local offset from UTC is the one in
// force at this moment. Either pointer may be null.
void CurrentTime(ULONG* seconds, ULONG* micros) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::time_t localSeconds = now.tv_sec + local.tm_gmtoff - kEpochDifference;
    if (seconds != nullptr) {
        *seconds = static_cast<ULONG>(localSeconds);
    }
    if (micros != nullptr) {
        *micros = static_cast<ULONG>(now.tv_nsec / 1000);
    }
}
