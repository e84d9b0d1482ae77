// The stand-in's answers: one per command code of the control tool, fixed,
// or what the host tells (the clock, the time zone, the clock's
// synchronisation) with a fixed answer for when the host cannot tell; and
// the command line's overrides on top.
#include "standin.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace standin {

namespace {

struct BuiltInAnswer {
    LONG code;
    std::string_view text;  // the answer, or when the host cannot tell
    LONG number;
    bool (*fromHost)(Answer&) = nullptr;  // null: always the fixed answer
    std::string_view hostHelp = {};       // what the host's answer is
};

// The answer to every command the control tool can send.
constexpr BuiltInAnswer kBuiltInAnswers[] = {
    {CODE_ID, "Horalux", 1},
    {CODE_VERSION, "Horalux 1.14 (20.02.2021)", 114},
    {CODE_STATUS, "Synchronized", 1, ReadHostSyncStatus,
     "the kernel's clock: \"Synchronized\", 1, or \"Not synchronized\", 0"},
    {CODE_TIME, "01.01.1978 00:00:00", 0, ReadHostClock,
     "DD.MM.YYYY HH:MM:SS of the clock, number its seconds since 1978"},
    {CODE_ZONE, "CET (UTC+01:00)", 60, ReadHostZone,
     "the time zone as \"CET (UTC+01:00)\", number its offset in minutes"},
    // Transition times as seconds since 1978-01-01 00:00:00 local time.
    {CODE_LAST, "Sun 25.10.2020 03:00:00 (CEST to CET)", 1351134000,
     [](Answer& answer) { return ReadHostTransition(false, answer); },
     "the zone's last transition, number its seconds since 1978"},
    {CODE_NEXT, "Sun 28.03.2021 02:00:00 (CET to CEST)", 1364436000,
     [](Answer& answer) { return ReadHostTransition(true, answer); },
     "the zone's next transition, number its seconds since 1978"},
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

constexpr bool AnswersFitTheBuffer() {
    for (const auto& answer : kBuiltInAnswers)
        if (answer.text.size() >= CONTROL_RESULT_TEXT_SIZE) return false;
    return true;
}

static_assert(AnswersFitTheBuffer(),
              "every built-in answer fits the result buffer with its zero byte");

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const AnswerOverride* FindOverride(LONG code, const std::vector<AnswerOverride>& overrides) {
    for (const auto& entry : overrides)
        if (entry.code == code) return &entry;
    return nullptr;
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
    const AnswerOverride* override = FindOverride(code, overrides);
    if (const BuiltInAnswer* builtIn = FindBuiltIn(code)) {
        // The host is asked only for what the command line leaves open.
        const bool overridden = override != nullptr && override->text && override->number;
        if (builtIn->fromHost == nullptr || overridden || !builtIn->fromHost(answer)) {
            answer.text = std::string(builtIn->text);
            answer.number = builtIn->number;
        }
        // A zone may name itself at any length; the buffer keeps its zero byte.
        if (answer.text.size() >= CONTROL_RESULT_TEXT_SIZE)
            answer.text.resize(CONTROL_RESULT_TEXT_SIZE - 1);
    } else {
        answer.status = CONTROL_STATUS_FAILED;
    }
    if (override != nullptr) {
        if (override->text) answer.text = *override->text;
        if (override->number) answer.number = *override->number;
        if (override->status) answer.status = *override->status;
        answer.silent = override->silent;
        answer.fill = override->fill;
    }
    return answer;
}

void PrintBuiltInAnswers() {
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row) {
        const BuiltInAnswer* answer = row->Sendable != 0 ? FindBuiltIn(row->Code) : nullptr;
        if (answer == nullptr) continue;
        const std::string fixed =
            "\"" + std::string(answer->text) + "\", number " + std::to_string(answer->number);
        std::printf("  %-8s %2ld  ", row->Name, static_cast<long>(row->Code));
        if (answer->fromHost == nullptr) {
            std::printf("%s\n", fixed.c_str());
        } else {
            std::printf("%.*s;\n", static_cast<int>(answer->hostHelp.size()),
                        answer->hostHelp.data());
            std::printf("               else %s\n", fixed.c_str());
        }
    }
}

}  // namespace standin
