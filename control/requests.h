// The request exchange with the daemon: one ControlRequest per given
// sendable switch, put on the daemon's public port, answered in place and
// replied to ReplyPort, printed, then freed.
#pragma once
#include <exec/types.h>

#include "controlrequest.h"

// What the exchange prints, each on a line of its own.
inline constexpr char NOT_RUNNING[] = "Horalux is not running.";
inline constexpr char NOT_PROCESSED[] = "Horalux could not process control command.";
inline constexpr char NO_ARGUMENTS[] = "Please specify arguments.";

// Shows the help table, or sends one request per given sendable switch in
// table order, each after the output of the one before is out; a standard
// output that fails does not end the sending. TRUE when the help was shown
// or a request was attempted; FALSE, after printing why, when the daemon
// is not running or no sendable switch was given.
BOOL ProcessArgs();

// Takes whether a printf or puts of a line on standard output went
// through: for puts a result other than EOF, for printf at least one
// character (every line has its line feed; AROS's runtime gives 0, not a
// negative count, for a line it could not write, and a later fflush may
// still succeed). The first failure sets OutputFailed and keeps IoErr's
// code in OutputError.
void NoteLine(bool written);

// Writes out what is buffered for standard output. TRUE when everything
// printed so far went out; FALSE once a line, a write or a flush failed,
// now or before (see NoteLine).
BOOL FlushOutput();

// Makes, sends and frees one request for `code`. A request whose memory
// cannot be had is passed over silently and marks the run as failed.
void SendSimpleMessage(LONG code);

// A new request for `code` with its zeroed text buffer, both from
// MemoryPool; the buffer's address goes into ResultText and ResultBuffer.
// Null when either cannot be had (nothing is kept then).
ControlRequest* CreateControlMessage(LONG code);

// Puts `request` on the daemon's port, waits until that very record is
// replied and prints the answer: the failure line, the number, or the
// text. Another task's message that arrives meanwhile is not read: it goes
// back to its reply port, if it names one other than ReplyPort.
void SendControlMessage(ControlRequest* request);

// Deletes ReplyPort after passing on the messages still queued there as
// SendControlMessage does, with nothing arriving in between.
void DeleteReplyPort();

// Prints the answer of a replied request: the failure line for status 255
// (marking the run as failed), else the number with NUMBER, else `text`,
// the request's 128-byte buffer, if it is not empty.
void PrintAnswer(const ControlRequest* request, const char* text);

// Gives ResultBuffer and the record back to MemoryPool; null is ignored.
void FreeControlMessage(ControlRequest* request);
