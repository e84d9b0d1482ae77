// CreateMsgPort and DeleteMsgPort: a port of this task in the segment,
// with a signal bit of its own. Only ports made here can be used with the
// other port operations, since they carry the platform's hidden part.
#include "machine/ports.h"

#include <hosted/faults.h>
#include <proto/exec.h>

// CreateMsgPort()
// Makes an empty PA_SIGNAL port that signals this task with a newly
// allocated signal bit.
// Result: the port; null when no signal bit is free or the segment has no
// room.
MsgPort* CreateMsgPort() {
    if (hosted::ShouldFail("CreateMsgPort")) return nullptr;
    const BYTE bit = AllocSignal(-1);
    if (bit < 0) return nullptr;
    MsgPort* port = hosted::internal::MakePort(static_cast<UBYTE>(bit));
    if (port == nullptr) FreeSignal(bit);
    return port;
}

// DeleteMsgPort(port)
// Withdraws the port if it is still public, frees its signal bit and its
// memory; null is ignored.
// Notes: messages still queued on it are dropped: their senders keep them,
// and a later reply to the port goes nowhere.
void DeleteMsgPort(MsgPort* port) {
    if (port == nullptr) return;
    const UBYTE bit = port->mp_SigBit;
    hosted::internal::DeletePort(port);
    FreeSignal(bit);
}
