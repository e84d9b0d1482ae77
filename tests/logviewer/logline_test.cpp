// The log line format: layouts, severity words, filtering, trimming, the
// cut at 131 characters and the time stamp, each case one line written
// through the platform's dos output and read back from standard output.
#include "logline.h"
#include "state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Some day long after 1978, so that the date part of the seconds is not 0.
constexpr ULONG SomeDay = 15000UL * 86400UL;

constexpr ULONG TimeOfDay(ULONG hours, ULONG minutes, ULONG seconds) {
    return SomeDay + hours * 3600 + minutes * 60 + seconds;
}

struct LineCase {
    const char* name;
    bool moduleOff;
    bool severityOff;
    std::optional<LONG> debug;  // nothing: DEBUG not given
    LONG level;
    ULONG seconds;
    ULONG micros;
    std::string module;
    std::string text;
    std::string expected;       // empty: nothing is written
};

// Standard output of `write`, with file descriptor 1 sent to a file meanwhile.
template <typename Write>
std::string CaptureStdout(Write write) {
    std::fflush(stdout);
    FILE* capture = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    write();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) out.push_back(static_cast<char>(c));
    std::fclose(capture);
    return out;
}

std::string PrintCase(const LineCase& c) {
    LONG debug = c.debug.value_or(0);
    LoggerArgs[LOGGER_ARG_DEBUG] = c.debug ? reinterpret_cast<SIPTR>(&debug) : 0;
    LoggerArgs[LOGGER_ARG_MODULEOFF] = c.moduleOff ? 1 : 0;
    LoggerArgs[LOGGER_ARG_SEVERITYOFF] = c.severityOff ? 1 : 0;
    BuildLineFormat();
    const ULONG stamp[2] = {c.seconds, c.micros};
    return CaptureStdout([&] { PrintLogLine(c.level, stamp, c.module.c_str(), c.text.c_str()); });
}

const std::string Waiting = "Waiting for log messages ...";
const std::string Module19 = "ModuleNameOf19Chars";
// After "09:05:03.042 [ModuleNameOf19Chars][Notice] " (43 characters) a
// line has room for 88 characters of text.
std::string Digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + i % 10));
    return s;
}
// 99 characters whose cut falls right after two blanks.
const std::string BlanksAtCut = std::string(86, 'x') + "  " + std::string(11, 'y');

const LineCase LineCases[] = {
    // The four layouts.
    {"BothColumns", false, false, {}, 15, TimeOfDay(9, 5, 3), 42999, "Logger", Waiting,
     "09:05:03.042 [Logger  ][Notice] Waiting for log messages ...\n"},
    {"ModuleOff", true, false, {}, 15, TimeOfDay(9, 5, 3), 42000, "Logger", Waiting,
     "09:05:03.042 [Notice] Waiting for log messages ...\n"},
    {"SeverityOff", false, true, {}, 15, TimeOfDay(9, 5, 3), 42000, "Logger", Waiting,
     "09:05:03.042 [Logger  ] Waiting for log messages ...\n"},
    {"NoColumns", true, true, {}, 15, TimeOfDay(9, 5, 3), 42000, "Logger", Waiting,
     "09:05:03.042 Waiting for log messages ...\n"},
    // Severity words and their column.
    {"Error", false, false, {}, 5, TimeOfDay(9, 5, 3), 42000, "Net", "e",
     "09:05:03.042 [Net     ][Error] e\n"},
    {"Warn", false, false, {}, 10, TimeOfDay(9, 5, 3), 42000, "Net", "w",
     "09:05:03.042 [Net     ][Warn ] w\n"},
    {"Info", false, false, 90, 20, TimeOfDay(9, 5, 3), 42000, "Net", "i",
     "09:05:03.042 [Net     ][Info ] i\n"},
    {"Debug", false, false, 90, 30, TimeOfDay(9, 5, 3), 42000, "Net", "d",
     "09:05:03.042 [Net     ][Debug] d\n"},
    {"Trace40", false, false, 90, 40, TimeOfDay(9, 5, 3), 42000, "Net", "t",
     "09:05:03.042 [Net     ][Trace] t\n"},
    {"Trace90", false, false, 90, 90, TimeOfDay(9, 5, 3), 42000, "Net", "t",
     "09:05:03.042 [Net     ][Trace] t\n"},
    {"Unspec12", false, false, {}, 12, TimeOfDay(9, 5, 3), 42000, "Net", "u",
     "09:05:03.042 [Net     ][Unspec] u\n"},
    {"Unspec0", false, false, {}, 0, TimeOfDay(9, 5, 3), 42000, "Net", "u",
     "09:05:03.042 [Net     ][Unspec] u\n"},
    {"UnspecNegative", false, false, {}, -1, TimeOfDay(9, 5, 3), 42000, "Net", "u",
     "09:05:03.042 [Net     ][Unspec] u\n"},
    // Filtering: above the debug level nothing is written, at it the line is.
    {"DefaultDropsInfo", false, false, {}, 20, TimeOfDay(9, 5, 3), 42000, "Net", "i", ""},
    {"DebugZeroDropsError", false, false, 0, 5, TimeOfDay(9, 5, 3), 42000, "Net", "e", ""},
    {"DebugZeroKeepsZero", false, false, 0, 0, TimeOfDay(9, 5, 3), 42000, "Net", "z",
     "09:05:03.042 [Net     ][Unspec] z\n"},
    {"DebugNinetyDropsAbove", false, false, 90, 91, TimeOfDay(9, 5, 3), 42000, "Net", "t", ""},
    {"NegativeDebugDropsError", false, false, -5, 5, TimeOfDay(9, 5, 3), 42000, "Net", "e", ""},
    {"NegativeDebugKeepsLower", false, false, -5, -6, TimeOfDay(9, 5, 3), 42000, "Net", "n",
     "09:05:03.042 [Net     ][Unspec] n\n"},
    // Columns, text and trimming.
    {"LongModuleWidens", false, false, {}, 15, TimeOfDay(9, 5, 3), 42000, "Synchronizer", "x",
     "09:05:03.042 [Synchronizer][Notice] x\n"},
    {"EmptyText", false, false, {}, 15, TimeOfDay(9, 5, 3), 42000, "Logger", "",
     "09:05:03.042 [Logger  ][Notice]\n"},
    {"EmptyTextNoColumns", true, true, {}, 15, TimeOfDay(9, 5, 3), 42000, "Logger", "",
     "09:05:03.042\n"},
    {"TrailingBlanksGoInnerStay", false, false, {}, 15, TimeOfDay(9, 5, 3), 42000, "Net",
     "a  b\t c \t\r\n\n", "09:05:03.042 [Net     ][Notice] a  b\t c\n"},
    {"PercentLiteral", false, false, {}, 15, TimeOfDay(9, 5, 3), 42000, "M%s%d", "100% %s %ld %%",
     "09:05:03.042 [M%s%d   ][Notice] 100% %s %ld %%\n"},
    // The cut at 131 characters, and blanks at the cut.
    {"CutAt131", false, false, {}, 15, TimeOfDay(9, 5, 3), 42000, Module19, Digits(99),
     "09:05:03.042 [" + Module19 + "][Notice] " + Digits(88) + "\n"},
    {"CutAtBlanks", false, false, {}, 15, TimeOfDay(9, 5, 3), 42000, Module19, BlanksAtCut,
     "09:05:03.042 [" + Module19 + "][Notice] " + std::string(86, 'x') + "\n"},
    // Time of day and milliseconds, rounded down.
    {"MillisecondsTop", true, true, {}, 15, TimeOfDay(9, 5, 3), 999999, "", "t", "09:05:03.999 t\n"},
    {"MillisecondsOne", true, true, {}, 15, TimeOfDay(9, 5, 3), 1999, "", "t", "09:05:03.001 t\n"},
    {"MillisecondsZero", true, true, {}, 15, TimeOfDay(9, 5, 3), 0, "", "t", "09:05:03.000 t\n"},
    {"Midnight", true, true, {}, 15, TimeOfDay(0, 0, 0), 0, "", "t", "00:00:00.000 t\n"},
    {"LastSecond", true, true, {}, 15, TimeOfDay(23, 59, 59), 999999, "", "t", "23:59:59.999 t\n"},
};

// Cases show by name in test listings and failures.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LogLine : public testing::TestWithParam<LineCase> {};

TEST_P(LogLine, IsWrittenExactly) {
    const LineCase& c = GetParam();
    EXPECT_EQ(PrintCase(c), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogLine, testing::ValuesIn(LineCases),
                         [](const testing::TestParamInfo<LineCase>& param) { return param.param.name; });

}  // namespace
