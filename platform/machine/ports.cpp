// The hidden side of ports: owner checks, withdrawal and queueing.
#include "machine/segment.h"

#include <proto/exec.h>

namespace hosted::internal {

HostedPort* HostedPortOf(MsgPort* port) {
    auto* hosted = reinterpret_cast<HostedPort*>(port);
    if (hosted->magic != kPortMagic) Fatal("a port that CreateMsgPort did not make");
    return hosted;
}

bool PortOwnerAlive(HostedPort* port) {
    Task* owner = port->owner;
    return owner->tc_Generation == port->ownerGeneration && IsTaskAlive(owner);
}

void WithdrawPort(HostedPort* port) {
    if (port->published == 0) return;
    Remove(&port->port.mp_Node);
    port->published = 0;
}

void QueueMessage(MsgPort* port, Message* message, UBYTE type) {
    MachineLockGuard lock;
    // A reply port its owner already deleted (it ended while the message
    // was away), or one whose owner died: nobody would ever read it.
    auto* hosted = reinterpret_cast<HostedPort*>(port);
    if (hosted->magic != kPortMagic || !PortOwnerAlive(hosted)) return;
    message->mn_Node.ln_Type = type;
    AddTail(&port->mp_MsgList, &message->mn_Node);
    if ((port->mp_Flags & PF_ACTION) == PA_SIGNAL) RaiseSignal(port->mp_SigTask, 1UL << port->mp_SigBit);
}

}  // namespace hosted::internal
