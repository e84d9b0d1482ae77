// ReplyMsg: gives a message back to its sender.
#include "machine/ports.h"

#include <proto/exec.h>

// ReplyMsg(message)
// Returns `message` to its mn_ReplyPort as NT_REPLYMSG and signals the
// sender. Without a reply port the message is only marked free
// (NT_FREEMSG).
// Notes: a sender that has ended gets nothing. Either way the message no
// longer counts as held by this task: its memory is its sender's again.
void ReplyMsg(Message* message) {
    if (message->mn_ReplyPort == nullptr) {
        hosted::internal::FreeRepliedMessage(message);
        return;
    }
    hosted::internal::QueueMessage(message->mn_ReplyPort, message, NT_REPLYMSG);
}
