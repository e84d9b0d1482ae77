// PutMsg: sends a message to a port.
#include "machine/ports.h"

#include <proto/exec.h>

// PutMsg(port, message)
// Queues `message` at the tail of `port` (ln_Type NT_MESSAGE) and signals
// the port's owner with the port's bit.
// Notes: done under the machine lock, so that a port found inside Forbid
// stays valid until the message is put. A port whose owner has ended drops
// the message: nothing would read it.
void PutMsg(MsgPort* port, Message* message) {
    hosted::internal::QueueMessage(port, message, NT_MESSAGE);
}
