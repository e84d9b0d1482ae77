// WaitPort: waits for a message at a port.
#include "machine/lock.h"

#include <proto/exec.h>

namespace {

// Looked at under the lock even when the port is empty: on a loaded
// machine a look without it, beside GetMsg's, makes the round trip of a
// request slower, not faster (docs/performance.md, "How Wait waits").
Message* FirstMessage(MsgPort* port) {
    hosted::internal::MachineLockGuard lock;
    Node* head = port->mp_MsgList.lh_Head;
    return head->ln_Succ != nullptr ? reinterpret_cast<Message*>(head) : nullptr;
}

}  // namespace

// WaitPort(port)
// Sleeps on the port's signal until a message is queued; one queued
// already returns at once.
// Result: the oldest message, left on the port (GetMsg takes it).
Message* WaitPort(MsgPort* port) {
    // A message queued after the check also sets the port's bit, so Wait
    // then returns at once: no wake-up is lost between check and wait.
    Message* message = FirstMessage(port);
    while (message == nullptr) {
        Wait(1UL << port->mp_SigBit);
        message = FirstMessage(port);
    }
    return message;
}
