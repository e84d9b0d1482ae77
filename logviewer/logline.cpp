// Log line formatting: one format per run, one fixed buffer per line.
#include "logline.h"

#include "state.h"
#include "textbuffer.h"

#include <proto/dos.h>
#include <proto/intuition.h>
#include <proto/utility.h>

#include <cstdio>
#include <string_view>

namespace {

// The pieces LineFormat is composed of. Every layout takes the same seven
// arguments: hours, minutes, seconds, milliseconds, module, severity, text;
// a hidden column gets the empty text through a bare "%s".
constexpr char TimePiece[] = "%02ld:%02ld:%02ld.%03ld ";
constexpr char ModulePiece[] = "[%-8s]";
constexpr char SeverityPiece[] = "[%-5s]";
constexpr char HiddenColumnPiece[] = "%s";
constexpr char TextPiece[] = "%s";

constexpr std::size_t LongestLineFormat =
    std::string_view(TimePiece).size() + std::string_view(ModulePiece).size() +
    std::string_view(SeverityPiece).size() + 1 + std::string_view(TextPiece).size();
static_assert(LongestLineFormat + 1 <= LINE_FORMAT_SIZE);

struct SeverityWord {
    LONG level;
    const char* word;
};

constexpr SeverityWord SeverityWords[] = {
    {5, "Error"}, {10, "Warn"}, {15, "Notice"}, {20, "Info"},
    {30, "Debug"}, {40, "Trace"}, {90, "Trace"},
};

constexpr char UnspecifiedSeverity[] = "Unspec";

}  // namespace

const char* SeverityName(LONG level) {
    for (const SeverityWord& entry : SeverityWords) {
        if (entry.level == level) return entry.word;
    }
    return UnspecifiedSeverity;
}

void BuildLineFormat() {
    const auto* debug = reinterpret_cast<const LONG*>(LoggerArgs[LOGGER_ARG_DEBUG]);
    DebugLevel = debug != nullptr ? *debug : DEFAULT_DEBUG_LEVEL;

    const bool moduleOff = LoggerArgs[LOGGER_ARG_MODULEOFF] != 0;
    const bool severityOff = LoggerArgs[LOGGER_ARG_SEVERITYOFF] != 0;
    char* end = AppendText(LineFormat, TimePiece);
    end = AppendText(end, moduleOff ? HiddenColumnPiece : ModulePiece);
    end = AppendText(end, severityOff ? HiddenColumnPiece : SeverityPiece);
    if (!(moduleOff && severityOff)) end = AppendChar(end, ' ', 1);
    AppendText(end, TextPiece);
}

void PrintLogLine(LONG level, const ULONG* timeStamp, const char* module, const char* text) {
    if (level > DebugLevel) return;

    ULONG seconds = 0;
    ULONG micros = 0;
    if (timeStamp != nullptr) {
        seconds = timeStamp[0];
        micros = timeStamp[1];
    } else {
        CurrentTime(&seconds, &micros);
    }
    ClockData clock{};
    Amiga2Date(seconds, &clock);

    const char* moduleColumn = LoggerArgs[LOGGER_ARG_MODULEOFF] != 0 ? "" : module;
    const char* severityColumn = LoggerArgs[LOGGER_ARG_SEVERITYOFF] != 0 ? "" : SeverityName(level);

    // Longer lines are cut to LOG_LINE_MAX characters without a mark.
    char line[LOG_LINE_MAX + 1];
#pragma GCC diagnostic push
    // LineFormat is composed by BuildLineFormat from the constant pieces
    // above and nothing else; module and text only ever fill "%s".
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(line, sizeof line, LineFormat, static_cast<long>(clock.hour),
                  static_cast<long>(clock.min), static_cast<long>(clock.sec),
                  static_cast<long>(micros / 1000), moduleColumn, severityColumn, text);
#pragma GCC diagnostic pop
    TrimRight(line);

    const BPTR out = Output();
    if (out == 0) return;
    // Through "%s", so a "%" in a module name or text is written as it is.
    const bool written = Printf("%s", static_cast<const char*>(line)) >= 0 && Printf("\n") >= 0;
    if (!written || Flush(out) == 0) NoteOutputFailure();
}

void NoteOutputFailure() {
    if (OutputFailed != FALSE) return;
    OutputFailed = TRUE;
    OutputError = IoErr();
}
