// GetMsg: takes the oldest message off `port`, or null when none is
// queued. Never blocks.
#include "machine/segment.h"

#include <proto/exec.h>

Message* GetMsg(MsgPort* port) {
    hosted::internal::MachineLockGuard lock;
    return reinterpret_cast<Message*>(RemHead(&port->mp_MsgList));
}
