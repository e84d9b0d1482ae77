// WaitPort: waits for a message at a port.
#include "machine/ports.h"

#include <proto/exec.h>

// WaitPort(port)
// Sleeps on the port's signal until a message is queued; one queued
// already returns at once.
// Result: the oldest message, left on the port (GetMsg takes it).
Message* WaitPort(MsgPort* port) {
    // A message queued after the look also sets the port's bit, so Wait
    // then returns at once: no wake-up is lost between look and wait.
    Message* message = hosted::internal::FirstQueuedMessage(port);
    while (message == nullptr) {
        Wait(1UL << port->mp_SigBit);
        message = hosted::internal::FirstQueuedMessage(port);
    }
    return message;
}
