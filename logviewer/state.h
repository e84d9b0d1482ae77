// Run state of the log viewer that the line format and the receive loop
// share with main. All of it is static program state, zero or null at start.
#pragma once
#include <exec/ports.h>
#include <proto/intuition.h>
#include <proto/locale.h>
#include <proto/utility.h>

// The command line's template and its slots, in template order: DEBUG
// (null or the address of the given number), MODULEOFF, SEVERITYOFF, HELP
// (nonzero when given).
inline constexpr char LOGGER_TEMPLATE[] = "D=DEBUG/K/N,M=MODULEOFF/S,S=SEVERITYOFF/S,H=HELP/S";
inline constexpr int LOGGER_ARG_DEBUG = 0;
inline constexpr int LOGGER_ARG_MODULEOFF = 1;
inline constexpr int LOGGER_ARG_SEVERITYOFF = 2;
inline constexpr int LOGGER_ARG_HELP = 3;
inline constexpr int LOGGER_ARG_COUNT = 4;

// Room for the longest line format and its zero byte.
inline constexpr int LINE_FORMAT_SIZE = 40;

extern SIPTR LoggerArgs[LOGGER_ARG_COUNT];
extern MsgPort* LogPort;
extern LONG DebugLevel;
extern char LineFormat[LINE_FORMAT_SIZE];
// Set once a write or flush of standard output failed, with the dos code
// that IoErr gave then: the receive loop ends, and the run ends with
// RETURN_FAIL after that code's fault line on standard error.
extern BOOL OutputFailed;
extern LONG OutputError;
