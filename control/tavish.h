// Run state of the control tool, created and released by main and Cleanup
// and shared by the argument handling and the request exchange. All of it
// is zero or null at start.
#pragma once
#include <dos/rdargs.h>
#include <exec/ports.h>
#include <exec/types.h>

#include "controlrequest.h"

extern APTR MemoryPool;       // every dynamic allocation; made with MEMF_CLEAR
extern STRPTR ArgTemplate;    // ReadArgs template, from MemoryPool
extern IPTR* ArgArray;        // CommandCount + 1 slots, from MemoryPool
extern RDArgs* ArgsHandle;    // what ReadArgs returned; null until then
extern MsgPort* ReplyPort;    // where the daemon's replies arrive
extern LONG CommandCount;     // rows of ControlCommands before the end row
extern BOOL ShowNumber;       // print ResultNumber instead of ResultText
// The text buffer of the one request being made, at the address that
// CreateControlMessage took from MemoryPool. The answer is read and the
// buffer freed through this address, never through the record's
// ResultText, which the daemon may have changed.
extern STRPTR ResultBuffer;
// Set once a request printed a failure or was passed over for want of
// memory: the run then ends with RETURN_WARN even though it went through.
extern BOOL RequestFailed;

extern CONST_STRPTR vers;

// Releases the reply port, the parsed arguments and the pool, each only if
// it exists (the pool always does when this is called). Called once.
void Cleanup();

// Cleanup, then ends the program at once with `returnCode`.
[[noreturn]] void EndRun(LONG returnCode);

// Shows the help table, or sends one request per given sendable switch in
// table order. TRUE when the help was shown or a request was attempted;
// FALSE, after printing why, when the daemon is not running or no sendable
// switch was given.
BOOL ProcessArgs();

// Makes, sends and frees one request for `code`. A request whose memory
// cannot be had is passed over silently and marks the run as failed.
void SendSimpleMessage(LONG code);

// A new request for `code` with its zeroed text buffer, both from
// MemoryPool; the buffer's address goes into ResultText and ResultBuffer.
// Null when either cannot be had (nothing is kept then).
ControlRequest* CreateControlMessage(LONG code);

// Puts `request` on the daemon's port, waits for the reply and prints the
// answer: the failure line, the number, or the text.
void SendControlMessage(ControlRequest* request);

// Prints the answer of a replied request: the failure line for status 255
// (marking the run as failed), else the number with NUMBER, else `text`,
// the request's 128-byte buffer, if it is not empty.
void PrintAnswer(const ControlRequest* request, const char* text);

// Gives ResultBuffer and the record back to MemoryPool; null is ignored.
void FreeControlMessage(ControlRequest* request);
