// Run state of the control tool, created and released by main and Cleanup
// and shared by the argument handling and the request exchange. All of it
// is zero or null at start.
#pragma once
#include <dos/rdargs.h>
#include <exec/ports.h>
#include <exec/types.h>

extern APTR MemoryPool;       // every dynamic allocation; made with MEMF_CLEAR
extern STRPTR ArgTemplate;    // ReadArgs template, from MemoryPool
extern SIPTR* ArgArray;       // CommandCount + 1 slots, from MemoryPool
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
// Set once a write or flush of standard output failed, with the dos code
// that IoErr gave then: the run ends with RETURN_ERROR after that code's
// fault line on standard error.
extern BOOL OutputFailed;
extern LONG OutputError;
