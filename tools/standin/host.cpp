// What the host tells for the answers that report on it: the clock, the
// time zone and its transitions from the host's time zone database (TZ, or
// /etc/localtime), and the kernel's clock synchronisation state.
#include "standin.h"

#include <sys/timex.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

namespace standin {

namespace {

// Seconds from 1970-01-01 to 1978-01-01: eight years, two of them leap.
constexpr std::time_t kEpochDifference = (8 * 365 + 2) * 86400L;

// Transitions are searched a week at a time, fifty years each way: zones
// change their offset at most a few times a year.
constexpr std::time_t kSearchStep = 7 * 86400L;
constexpr int kSearchSteps = 50 * 53;

// The zone in force at one moment.
struct ZoneState {
    long offset = 0;  // seconds east of UTC
    int dst = 0;
    std::string name;

    bool operator==(const ZoneState&) const = default;
};

bool StateAt(std::time_t t, ZoneState& state) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_zone == nullptr) return false;
    state = {local.tm_gmtoff, local.tm_isdst, local.tm_zone};
    return true;
}

// Seconds since 1978-01-01 00:00:00 of the wall-clock time `offset` east of UTC.
LONG AmigaSeconds(std::time_t t, long offset) {
    return static_cast<LONG>(t + offset - kEpochDifference);
}

// The first moment after `before` and up to `after` whose zone differs from
// the one at `before`; the two ends differ, with one transition between.
std::time_t BisectTransition(std::time_t before, std::time_t after, const ZoneState& old) {
    while (after - before > 1) {
        const std::time_t middle = before + (after - before) / 2;
        ZoneState state;
        if (StateAt(middle, state) && state == old)
            before = middle;
        else
            after = middle;
    }
    return after;
}

// The moment of the last transition up to `now`, or of the next one after
// it; false when there is none within the search.
bool FindTransition(std::time_t now, bool next, std::time_t& found) {
    ZoneState current;
    if (!StateAt(now, current)) return false;
    constexpr std::time_t kLatest = std::numeric_limits<std::time_t>::max() - kSearchStep;
    constexpr std::time_t kEarliest = std::numeric_limits<std::time_t>::min() + kSearchStep;
    std::time_t near = now;
    for (int step = 0; step < kSearchSteps; ++step) {
        // A 32-bit time ends in 2038: the search stops where it does.
        if (next ? near > kLatest : near < kEarliest) return false;
        const std::time_t far = next ? near + kSearchStep : near - kSearchStep;
        ZoneState state;
        if (!StateAt(far, state)) return false;
        if (state != current) {
            found =
                next ? BisectTransition(near, far, current) : BisectTransition(far, near, state);
            return true;
        }
        near = far;
    }
    return false;
}

}  // namespace

bool ReadHostClock(Answer& answer) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return false;
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    answer.text = text;
    answer.number = AmigaSeconds(now, local.tm_gmtoff);
    return true;
}

bool ReadHostZone(Answer& answer) {
    ZoneState state;
    if (!StateAt(std::time(nullptr), state)) return false;
    const long minutes = state.offset / 60;
    const long magnitude = minutes < 0 ? -minutes : minutes;
    char text[64];
    std::snprintf(text, sizeof text, "%s (UTC%c%02ld:%02ld)", state.name.c_str(),
                  minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    answer.text = text;
    answer.number = static_cast<LONG>(minutes);
    return true;
}

bool ReadHostTransition(bool next, Answer& answer) {
    std::time_t moment = 0;
    ZoneState before;
    ZoneState after;
    if (!FindTransition(std::time(nullptr), next, moment) || !StateAt(moment - 1, before) ||
        !StateAt(moment, after))
        return false;
    // The moment as the clock read it just before: "03:00:00" for the end
    // of summer time in central Europe.
    const std::time_t wall = moment + before.offset;
    std::tm clock{};
    gmtime_r(&wall, &clock);
    char when[40];
    std::strftime(when, sizeof when, "%a %d.%m.%Y %H:%M:%S", &clock);
    answer.text = std::string(when) + " (" + before.name + " to " + after.name + ")";
    answer.number = AmigaSeconds(moment, before.offset);
    return true;
}

bool ReadHostSyncStatus(Answer& answer) {
    timex state{};
    const int clock = ntp_adjtime(&state);
    if (clock < 0) return false;
    const bool synchronized = clock != TIME_ERROR && (state.status & STA_UNSYNC) == 0;
    answer.text = synchronized ? "Synchronized" : "Not synchronized";
    answer.number = synchronized ? 1 : 0;
    return true;
}

}  // namespace standin
