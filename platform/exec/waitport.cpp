// WaitPort: sleeps on the port's signal until a message is queued and
// returns the oldest one without taking it off the port.
#include "machine/lock.h"

#include <proto/exec.h>

namespace {

Message* FirstMessage(MsgPort* port) {
    hosted::internal::MachineLockGuard lock;
    Node* head = port->mp_MsgList.lh_Head;
    return head->ln_Succ != nullptr ? reinterpret_cast<Message*>(head) : nullptr;
}

}  // namespace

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
