// The control tool's run state, zero or null at start; main creates and
// Cleanup releases what it holds.
#include "state.h"

APTR MemoryPool = nullptr;
STRPTR ArgTemplate = nullptr;
SIPTR* ArgArray = nullptr;
RDArgs* ArgsHandle = nullptr;
MsgPort* ReplyPort = nullptr;
LONG CommandCount = 0;
BOOL ShowNumber = FALSE;
STRPTR ResultBuffer = nullptr;
BOOL RequestFailed = FALSE;
BOOL OutputFailed = FALSE;
LONG OutputError = 0;
