// LogRecord: one log record as the daemon puts it on the viewer's port.
// The viewer copies it, replies it at once and works on the copy.
#pragma once
#include <exec/ports.h>

#include <cstddef>

// The viewer's public port, where the daemon puts its records.
inline constexpr char LOG_PORT_NAME[] = "MurmelIn";

inline constexpr ULONG LOG_MODULE_NAME_SIZE = 20;
inline constexpr ULONG LOG_TEXT_SIZE = 100;

struct LogRecord {
    Message Msg;                          // mn_ReplyPort: where the record goes back
    UBYTE SenderPrivate[8];               // the sender's own; the viewer ignores them
    LONG LogLevel;                        // 5 error ... 90 memory-exception trace
    char ModuleName[LOG_MODULE_NAME_SIZE];  // zero-terminated within the field
    char LogText[LOG_TEXT_SIZE];            // zero-terminated within the field
};

// The layout on the target, where addresses are 32 bits.
static_assert(sizeof(APTR) != 4 || sizeof(LogRecord) == 156);
static_assert(sizeof(APTR) != 4 || offsetof(LogRecord, SenderPrivate) == 24);
static_assert(sizeof(APTR) != 4 || offsetof(LogRecord, LogLevel) == 32);
static_assert(sizeof(APTR) != 4 || offsetof(LogRecord, ModuleName) == 36);
static_assert(sizeof(APTR) != 4 || offsetof(LogRecord, LogText) == 56);
