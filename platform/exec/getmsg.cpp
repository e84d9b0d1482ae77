// GetMsg: the next message of a port, without waiting.
#include "machine/ports.h"

#include <proto/exec.h>

// GetMsg(port)
// Takes the oldest message off `port`. Never blocks.
// Result: the message; null when none is queued.
Message* GetMsg(MsgPort* port) { return hosted::internal::TakeMessage(port); }
