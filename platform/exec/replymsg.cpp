// ReplyMsg: gives a message back to its sender.
#include "machine/lock.h"
#include "machine/ports.h"

#include <proto/exec.h>

// ReplyMsg(message)
// Returns `message` to its mn_ReplyPort as NT_REPLYMSG and signals the
// sender. Without a reply port the message is only marked free
// (NT_FREEMSG).
// Notes: a sender that has ended gets nothing.
void ReplyMsg(Message* message) {
    if (message->mn_ReplyPort == nullptr) {
        hosted::internal::MachineLockGuard lock;
        message->mn_Node.ln_Type = NT_FREEMSG;
        return;
    }
    hosted::internal::QueueMessage(message->mn_ReplyPort, message, NT_REPLYMSG);
}
