// The stand-in's answers: one per command code of the control tool, fixed,
// or what the host tells (the clock, the time zone, the clock's
// synchronisation) with a fixed answer for when the host cannot tell; and
// the command line's overrides on top.
#include "standin.h"

#include <cstdio>

namespace standin {

namespace {

// The answers that tell what the host says; the fixed answer of the same
// code stands in when the host cannot tell.
struct HostAnswer {
    LONG code;
    bool (*fromHost)(Answer&);
    std::string_view help;  // what the host's answer is
};

constexpr HostAnswer kHostAnswers[] = {
    {CODE_STATUS, ReadHostSyncStatus,
     "the kernel's clock: \"Synchronized\", 1, or \"Not synchronized\", 0"},
    {CODE_TIME, ReadHostClock, "DD.MM.YYYY HH:MM:SS of the clock, number its seconds since 1978"},
    {CODE_ZONE, ReadHostZone,
     "the time zone as \"CET (UTC+01:00)\", number its offset in minutes"},
    {CODE_LAST, [](Answer& answer) { return ReadHostTransition(false, answer); },
     "the zone's last transition, number its seconds since 1978"},
    {CODE_NEXT, [](Answer& answer) { return ReadHostTransition(true, answer); },
     "the zone's next transition, number its seconds since 1978"},
};

const HostAnswer* FindHostAnswer(LONG code) {
    for (const auto& answer : kHostAnswers)
        if (answer.code == code) return &answer;
    return nullptr;
}

// The control tool's row of a command it can send, or null.
constexpr const CommandEntry* SendableRow(LONG code) {
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        if (row->Code == code) return row->Sendable != 0 ? row : nullptr;
    return nullptr;
}

const AnswerOverride* FindOverride(LONG code, const std::vector<AnswerOverride>& overrides) {
    for (const auto& entry : overrides)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

const char* CommandName(LONG code) {
    const CommandEntry* row = SendableRow(code);
    return row != nullptr ? row->Name : nullptr;
}

Answer AnswerFor(LONG code, const std::vector<AnswerOverride>& overrides) {
    Answer answer;
    const AnswerOverride* override = FindOverride(code, overrides);
    if (const FixedAnswer* fixed = FindFixedAnswer(code)) {
        // The host is asked only for what the command line leaves open.
        const bool overridden = override != nullptr && override->text && override->number;
        const HostAnswer* host = FindHostAnswer(code);
        if (host == nullptr || overridden || !host->fromHost(answer)) {
            answer.text = std::string(fixed->text);
            answer.number = fixed->number;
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
        const FixedAnswer* answer = row->Sendable != 0 ? FindFixedAnswer(row->Code) : nullptr;
        if (answer == nullptr) continue;
        const std::string fixed =
            "\"" + std::string(answer->text) + "\", number " + std::to_string(answer->number);
        std::printf("  %-8s %2ld  ", row->Name, static_cast<long>(row->Code));
        if (const HostAnswer* host = FindHostAnswer(row->Code); host == nullptr) {
            std::printf("%s\n", fixed.c_str());
        } else {
            std::printf("%.*s;\n", static_cast<int>(host->help.size()), host->help.data());
            std::printf("               else %s\n", fixed.c_str());
        }
    }
}

}  // namespace standin
