// Log message reception: the viewer's public port and its receive loop. A
// record belongs to its sender; the viewer holds it only to copy it and
// replies it before the line is formatted.
#pragma once
#include <exec/ports.h>

#include "version.h"

// The viewer's own notices, under the module name LOGGER_MODULE: at the
// start, once the port is public, and after Ctrl-C.
inline constexpr char LOGGER_MODULE[] = "Logger";
inline constexpr char NOTICE_STARTING[] = "Starting Chronavel Logger " CHRONAVEL_RELEASE;
inline constexpr char NOTICE_WAITING[] = "Waiting for log messages ...";
inline constexpr char NOTICE_SHUTTING_DOWN[] = "Shutting down";

// Takes one message off the port's list: reads the clock (the time of
// receipt), copies the record, replies it, then writes its line from the
// copy.
void ReceiveLogRecord(Message* message);

// Publishes the viewer's port and writes every record that arrives until
// Ctrl-C or until standard output fails; Ctrl-C is seen between two
// records too. Then withdraws the port at once, replies and writes what
// is left on it and, after Ctrl-C, writes the shutdown notice last. Needs
// LogPort and the line format.
void RunLogger();
