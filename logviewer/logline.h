// Log line formatting: the layout of every line the viewer writes.
#pragma once
#include <exec/types.h>

// The level of the viewer's own notices and the default debug level.
inline constexpr LONG LEVEL_ERROR = 5;
inline constexpr LONG LEVEL_WARNING = 10;
inline constexpr LONG LEVEL_NOTICE = 15;
inline constexpr LONG LEVEL_INFO = 20;
inline constexpr LONG DEFAULT_DEBUG_LEVEL = LEVEL_NOTICE;

// A line never holds more than this many characters.
inline constexpr int LOG_LINE_MAX = 131;

// Sets DebugLevel from the DEBUG slot (15 when absent) and composes
// LineFormat from the MODULEOFF and SEVERITYOFF switches. Once per run,
// before the first PrintLogLine.
void BuildLineFormat();

// Writes one line for a record or notice unless its level is above
// DebugLevel, and flushes it. `timeStamp` is null (read the clock now) or
// points at seconds and microseconds. Without an output stream the line is
// dropped; a line that the stream does not take is noted as the output's
// failure.
void PrintLogLine(LONG level, const ULONG* timeStamp, const char* module, const char* text);

// Notes that a write or flush of standard output failed: the first time,
// sets OutputFailed and takes IoErr's code into OutputError.
void NoteOutputFailure();

// The severity word of a level; "Unspec" for a level without one.
const char* SeverityName(LONG level);
