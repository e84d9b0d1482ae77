// Amiga2Date and Date2Amiga: seconds since 1978-01-01 and calendar dates.
#include <proto/utility.h>

#include <cstdint>

namespace {

constexpr ULONG kSecondsPerDay = 86400;

// 1978-01-01 in the day count below, which starts at 0000-03-01:
// 1970-01-01 is day 719468, and 2922 days lead from there to 1978.
constexpr std::int64_t kDaysTo1978 = 719468 + 2922;

// Civil calendar from a count of days since 0000-03-01 (proleptic
// Gregorian), in 400-year eras of 146097 days.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    const std::int64_t era = days / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = year / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra);
}

}  // namespace

// Amiga2Date(seconds, result)
// Fills `result` with the calendar date and time of `seconds` since
// 1978-01-01 00:00:00: year in full, month 1-12, mday 1-31, hour, min,
// sec, and wday with 0 for Sunday (1978-01-01 was one).
void Amiga2Date(ULONG seconds, ClockData* result) {
    const ULONG days = seconds / kSecondsPerDay;
    const ULONG secondOfDay = seconds % kSecondsPerDay;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(kDaysTo1978 + days, year, month, day);
    result->sec = static_cast<UWORD>(secondOfDay % 60);
    result->min = static_cast<UWORD>(secondOfDay / 60 % 60);
    result->hour = static_cast<UWORD>(secondOfDay / 3600);
    result->mday = static_cast<UWORD>(day);
    result->month = static_cast<UWORD>(month);
    result->year = static_cast<UWORD>(year);
    result->wday = static_cast<UWORD>(days % 7);
}

// Date2Amiga(date)
// The inverse of Amiga2Date: counts the seconds from 1978-01-01 00:00:00
// to the date's year, month, mday, hour, min and sec (wday is not read).
// Result: those seconds; dates before 1978 are outside the range and give
// an unspecified value.
ULONG Date2Amiga(ClockData* date) {
    const std::int64_t days = DaysFromCivil(date->year, date->month, date->mday) - kDaysTo1978;
    const std::int64_t seconds =
        days * kSecondsPerDay + date->hour * 3600 + date->min * 60 + date->sec;
    return static_cast<ULONG>(seconds);
}
