// CreateMsgPort and DeleteMsgPort: a port of this task in the segment,
// with a signal bit of its own. Only ports made here can be used with the
// other port operations, since they carry the platform's hidden part.
#include "machine/arena.h"
#include "machine/lock.h"
#include "machine/ports.h"

#include <hosted/faults.h>
#include <proto/exec.h>

// CreateMsgPort()
// Makes an empty PA_SIGNAL port that signals this task with a newly
// allocated signal bit.
// Result: the port; null when no signal bit is free or the segment has no
// room.
MsgPort* CreateMsgPort() {
    using namespace hosted::internal;
    if (hosted::ShouldFail("CreateMsgPort")) return nullptr;
    const BYTE bit = AllocSignal(-1);
    if (bit < 0) return nullptr;
    MachineLockGuard lock;
    Task* self = Self();
    auto* port = static_cast<HostedPort*>(AllocateBlock(sizeof(HostedPort), BlockKind::Port, nullptr, true));
    if (port == nullptr) {
        FreeSignal(bit);
        return nullptr;
    }
    port->magic = kPortMagic;
    port->identity = NewPortIdentity();
    port->owner = self;
    port->ownerGeneration = self->tc_Generation;
    MsgPort* msgPort = &port->port;
    msgPort->mp_Node.ln_Type = NT_MSGPORT;
    msgPort->mp_Flags = PA_SIGNAL;
    msgPort->mp_SigBit = static_cast<UBYTE>(bit);
    msgPort->mp_SigTask = self;
    NewList(&msgPort->mp_MsgList);
    msgPort->mp_MsgList.lh_Type = NT_MESSAGE;
    ListOwnPort(port);
    return msgPort;
}

// DeleteMsgPort(port)
// Withdraws the port if it is still public, frees its signal bit and its
// memory; null is ignored.
// Notes: messages still queued on it are dropped: their senders keep them,
// and a later reply to the port goes nowhere.
void DeleteMsgPort(MsgPort* port) {
    using namespace hosted::internal;
    if (port == nullptr) return;
    MachineLockGuard lock;
    HostedPort* hosted = HostedPortOf(port);
    WithdrawPort(hosted);
    DropQueuedMessages(port);
    UnlistOwnPort(hosted);
    FreeSignal(static_cast<BYTE>(port->mp_SigBit));
    hosted->magic = 0;
    FreeBlock(hosted);
}
