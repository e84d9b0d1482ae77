// GetMsg: takes the oldest message off `port`, or null when none is
// queued. Never blocks.
#include "machine/ports.h"

#include <proto/exec.h>

Message* GetMsg(MsgPort* port) { return hosted::internal::TakeMessage(port); }
