// What both stand-ins for the daemon (horalux-standin on the hosted
// machine, aros-standin on AROS) read from their command lines and post
// files, and the fixed answers they give: header-only, without allocation,
// so that the AROS build, which has no C++ runtime library, takes it as it
// is.
#pragma once
#include <common/textcase.h>
#include <common/version.h>
#include <control/commands.h>
#include <control/controlrequest.h>
#include <exec/types.h>
#include <logviewer/logrecord.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace standin {

// `size` characters of `text` from `from`, both within it. Unlike substr it
// has no throwing path, which the AROS build could not link.
constexpr std::string_view Slice(std::string_view text, std::size_t from, std::size_t size) {
    return std::string_view(text.data() + from, size);
}

// The whole of `text` as a decimal integer from `low` to `high`, with an
// optional leading minus sign; nullopt for anything else.
constexpr std::optional<long long> ParseDecimal(std::string_view text, long long low, long long high) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < low || value > high) return std::nullopt;
    return value;
}

constexpr std::optional<LONG> ParseLong(std::string_view text) {
    const auto value = ParseDecimal(text, -2147483648LL, 2147483647LL);
    return value ? std::optional<LONG>(static_cast<LONG>(*value)) : std::nullopt;
}

// Command code of a sendable switch's name (any case) or of a decimal
// code; nullopt when `word` is neither.
constexpr std::optional<LONG> ParseCommandWord(std::string_view word) {
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        if (row->Sendable != 0 && EqualsIgnoringCase(word, row->Name)) return row->Code;
    return ParseLong(word);
}

// CMD=VALUE of --answer, --number and --status, split at the first '='.
struct Assignment {
    std::string_view command;  // as written
    std::optional<LONG> code;  // nullopt: CMD is neither a name nor a code
    std::string_view value;
};

// Nullopt when the argument has no '='.
constexpr std::optional<Assignment> SplitAssignment(std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view command = Slice(argument, 0, equals);
    return Assignment{command, ParseCommandWord(command),
                      Slice(argument, equals + 1, argument.size() - equals - 1)};
}

// One line of a post file: LEVEL<TAB>MODULE<TAB>TEXT, TEXT the rest of the
// line. Module and text are views into the line.
struct PostFields {
    LONG level = 0;
    std::string_view module;
    std::string_view text;
};

enum class PostLineFault { None, Shape, Level };

constexpr PostLineFault SplitPostLine(std::string_view line, PostFields& fields) {
    const auto first = line.find('\t');
    const auto second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos) return PostLineFault::Shape;
    const auto level = ParseLong(Slice(line, 0, first));
    if (!level) return PostLineFault::Level;
    fields.level = *level;
    fields.module = Slice(line, first + 1, second - first - 1);
    fields.text = Slice(line, second + 1, line.size() - second - 1);
    return PostLineFault::None;
}

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes \n, \t, \r, \\ and \xHH (not \x00) of --escapes in place, in the
// `size` characters at `text`. Returns the decoded size, or nullopt on any
// other escape.
constexpr std::optional<std::size_t> DecodeEscapes(char* text, std::size_t size) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] != '\\') {
            text[out++] = text[i];
            continue;
        }
        if (++i == size) return std::nullopt;
        switch (text[i]) {
        case 'n': text[out++] = '\n'; break;
        case 't': text[out++] = '\t'; break;
        case 'r': text[out++] = '\r'; break;
        case '\\': text[out++] = '\\'; break;
        case 'x': {
            if (i + 2 >= size) return std::nullopt;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0 || (high | low) == 0) return std::nullopt;
            text[out++] = static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

// The answer that a stand-in gives a command when its command line says
// nothing else (the hosted one asks the host first for some of them).
struct FixedAnswer {
    LONG code;
    std::string_view text;
    LONG number;
};

inline constexpr FixedAnswer FixedAnswers[] = {
    {CODE_ID, "Horalux", 1},
    {CODE_VERSION, "Horalux " CHRONAVEL_RELEASE, 114},
    {CODE_STATUS, "Synchronized", 1},
    {CODE_TIME, "01.01.1978 00:00:00", 0},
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

// The fixed answer to `code`, or null: a command the daemon does not know,
// answered with CONTROL_STATUS_FAILED.
constexpr const FixedAnswer* FindFixedAnswer(LONG code) {
    for (const FixedAnswer& answer : FixedAnswers)
        if (answer.code == code) return &answer;
    return nullptr;
}

// Compared by value, not by address: a constant expression under the
// sanitizers too.
constexpr bool HasFixedAnswer(LONG code) {
    for (const FixedAnswer& answer : FixedAnswers)
        if (answer.code == code) return true;
    return false;
}

constexpr bool FixedAnswersMatchTheTable() {
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        if (HasFixedAnswer(row->Code) != (row->Sendable != 0)) return false;
    for (const FixedAnswer& answer : FixedAnswers) {
        bool inTable = false;
        for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
            inTable = inTable || row->Code == answer.code;
        if (!inTable || answer.text.size() >= CONTROL_RESULT_TEXT_SIZE) return false;
    }
    return true;
}

static_assert(FixedAnswersMatchTheTable(),
              "one fixed answer for each command the control tool sends, and no other, each "
              "fitting the result buffer with its zero byte");

}  // namespace standin
