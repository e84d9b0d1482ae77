// The stand-in's answers: a fixed answer per command code of the control
// tool, "TIME" from the platform's clock, and the command line's overrides
// on top.
#include "standin.h"

#include <proto/intuition.h>
#include <proto/utility.h>

#include <cctype>
#include <charconv>
#include <cstdio>

namespace standin {

namespace {

struct BuiltInAnswer {
    LONG code;
    std::string_view text;  // empty for "TIME": made from the clock
    LONG number;
};

// The answer to every command the control tool can send.
constexpr BuiltInAnswer kBuiltInAnswers[] = {
    {CODE_ID, "Horalux", 1},
    {CODE_VERSION, "Horalux 1.14 (20.02.2021)", 114},
    {CODE_STATUS, "Synchronized", 1},
    {CODE_TIME, "", 0},
    {CODE_ZONE, "CET (UTC+01:00)", 60},
    // Transition times as seconds since 1978-01-01 00:00:00 local time.
    {CODE_LAST, "Sun 25.10.2020 03:00:00 (CEST to CET)", 1351134000},
    {CODE_NEXT, "Sun 28.03.2021 02:00:00 (CET to CEST)", 1364436000},
    {CODE_SHOW, "Status window opened", 1},
    {CODE_HIDE, "Status window closed", 0},
    {CODE_LOG, "Log facility enabled", 1},
    {CODE_NOLOG, "Log facility disabled", 0},
    {CODE_START, "Synchronization enabled", 1},
    {CODE_STOP, "Synchronization disabled", 0},
    {CODE_RTC, "RTC synchronization enabled", 1},
    {CODE_NORTC, "RTC synchronization disabled", 0},
    {CODE_RELOAD, "Preferences read from ENV", 1},
    {CODE_RESTART, "Synchronization restarted", 1},
    {CODE_SHUTDOWN, "Shutdown requested", 0},
};

constexpr const BuiltInAnswer* FindBuiltIn(LONG code) {
    for (const auto& answer : kBuiltInAnswers)
        if (answer.code == code) return &answer;
    return nullptr;
}

// The control tool's row of a command it can send, or null.
constexpr const CommandEntry* SendableRow(LONG code) {
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        if (row->Code == code) return row->Sendable != 0 ? row : nullptr;
    return nullptr;
}

// Compared by value, not by address: a constant expression under the
// sanitizers too.
constexpr bool AnswersMatchTheTable() {
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row) {
        bool answered = false;
        for (const auto& answer : kBuiltInAnswers) answered = answered || answer.code == row->Code;
        if (answered != (row->Sendable != 0)) return false;
    }
    for (const auto& answer : kBuiltInAnswers) {
        bool inTable = false;
        for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
            inTable = inTable || row->Code == answer.code;
        if (!inTable) return false;
    }
    return true;
}

static_assert(AnswersMatchTheTable(),
              "one built-in answer for each command the control tool sends, and no other");

static_assert([] {
    for (const auto& answer : kBuiltInAnswers)
        if (answer.text.size() >= CONTROL_RESULT_TEXT_SIZE) return false;
    return true;
}(), "every built-in answer fits the result buffer with its zero byte");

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
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        if (row->Sendable != 0 && EqualsIgnoringCase(word, row->Name)) return row->Code;
    LONG code = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, code);
    if (word.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return code;
}

const char* CommandName(LONG code) {
    const CommandEntry* row = SendableRow(code);
    return row != nullptr ? row->Name : nullptr;
}

Answer AnswerFor(LONG code, const std::vector<AnswerOverride>& overrides) {
    Answer answer;
    if (const BuiltInAnswer* builtIn = FindBuiltIn(code)) {
        answer.text = std::string(builtIn->text);
        answer.number = builtIn->number;
        if (code == CODE_TIME) ReadClock(answer.text, answer.number);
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
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row) {
        const BuiltInAnswer* answer = row->Sendable != 0 ? FindBuiltIn(row->Code) : nullptr;
        if (answer == nullptr) continue;
        const std::string text = answer->code == CODE_TIME
                                     ? "DD.MM.YYYY HH:MM:SS: local date and time"
                                     : "\"" + std::string(answer->text) + "\"";
        const std::string number = answer->code == CODE_TIME
                                       ? std::string("its seconds since 1978")
                                       : std::to_string(answer->number);
        std::printf("  %-8s %2ld  %s, number %s\n", row->Name, static_cast<long>(row->Code),
                    text.c_str(), number.c_str());
    }
}

}  // namespace standin
