// The stand-in's answers: a fixed answer per command code of the control
// tool, "TIME" from the platform's clock, and the command line's overrides
// on top.
#include "standin.h"

#include <proto/intuition.h>
#include <proto/utility.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace standin {

namespace {

struct BuiltInAnswer {
    std::string_view name;
    LONG code;
    std::string_view text;  // empty for "TIME": made from the clock
    LONG number;
};

inline constexpr LONG kTimeCode = 53;

// Every command the control tool can send, in its table's order.
constexpr std::array<BuiltInAnswer, 18> kBuiltInAnswers = {{
    {"ID", 50, "Horalux", 1},
    {"VERSION", 51, "Horalux 1.14 (20.02.2021)", 114},
    {"STATUS", 52, "Synchronized", 1},
    {"TIME", kTimeCode, "", 0},
    {"ZONE", 54, "CET (UTC+01:00)", 60},
    // Transition times as seconds since 1978-01-01 00:00:00 local time.
    {"LAST", 44, "Sun 25.10.2020 03:00:00 (CEST to CET)", 1351134000},
    {"NEXT", 43, "Sun 28.03.2021 02:00:00 (CET to CEST)", 1364436000},
    {"SHOW", 16, "Status window opened", 1},
    {"HIDE", 17, "Status window closed", 0},
    {"LOG", 24, "Log facility enabled", 1},
    {"NOLOG", 25, "Log facility disabled", 0},
    {"START", 20, "Synchronization enabled", 1},
    {"STOP", 21, "Synchronization disabled", 0},
    {"RTC", 26, "RTC synchronization enabled", 1},
    {"NORTC", 27, "RTC synchronization disabled", 0},
    {"RELOAD", 32, "Preferences read from ENV", 1},
    {"RESTART", 31, "Synchronization restarted", 1},
    {"SHUTDOWN", 30, "Shutdown requested", 0},
}};

static_assert([] {
    for (const auto& answer : kBuiltInAnswers)
        if (answer.text.size() >= CONTROL_RESULT_TEXT_SIZE) return false;
    return true;
}(), "every built-in answer fits the result buffer with its zero byte");

const BuiltInAnswer* FindBuiltIn(LONG code) {
    for (const auto& answer : kBuiltInAnswers)
        if (answer.code == code) return &answer;
    return nullptr;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The clock's local date and time as "DD.MM.YYYY HH:MM:SS", and its
// seconds since 1978-01-01.
void ReadClock(std::string& text, LONG& seconds) {
    ULONG now = 0;
    ULONG micros = 0;
    CurrentTime(&now, &micros);
    ClockData date{};
    Amiga2Date(now, &date);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04u %02u:%02u:%02u", unsigned{date.mday},
                  unsigned{date.month}, unsigned{date.year}, unsigned{date.hour},
                  unsigned{date.min}, unsigned{date.sec});
    text = buffer;
    seconds = static_cast<LONG>(now);
}

}  // namespace

std::optional<LONG> ParseCommandWord(std::string_view word) {
    for (const auto& answer : kBuiltInAnswers)
        if (EqualsIgnoringCase(word, answer.name)) return answer.code;
    LONG code = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, code);
    if (word.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return code;
}

const char* CommandName(LONG code) {
    const BuiltInAnswer* builtIn = FindBuiltIn(code);
    return builtIn != nullptr ? builtIn->name.data() : nullptr;
}

Answer AnswerFor(LONG code, const std::vector<AnswerOverride>& overrides) {
    Answer answer;
    if (const BuiltInAnswer* builtIn = FindBuiltIn(code)) {
        answer.text = std::string(builtIn->text);
        answer.number = builtIn->number;
        if (code == kTimeCode) ReadClock(answer.text, answer.number);
    } else {
        answer.status = CONTROL_STATUS_FAILED;
    }
    for (const auto& entry : overrides) {
        if (entry.code != code) continue;
        if (entry.text) answer.text = *entry.text;
        if (entry.number) answer.number = *entry.number;
        if (entry.status) answer.status = *entry.status;
        answer.silent = entry.silent;
        answer.fill = entry.fill;
    }
    return answer;
}

void PrintDefaultAnswers() {
    for (const auto& answer : kBuiltInAnswers) {
        const std::string text = answer.code == kTimeCode
                                     ? "DD.MM.YYYY HH:MM:SS: local date and time"
                                     : "\"" + std::string(answer.text) + "\"";
        const std::string number = answer.code == kTimeCode
                                       ? std::string("its seconds since 1978")
                                       : std::to_string(answer.number);
        std::printf("  %-8s %2ld  %s, number %s\n", answer.name.data(),
                    static_cast<long>(answer.code), text.c_str(), number.c_str());
    }
}

}  // namespace standin
