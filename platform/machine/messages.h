// Where each message of a task is while it is away from home: one record
// per message in a table of its owner's (in the owner's arena), which
// names the task that holds it (queued on that task's port or taken by it)
// and the reply port, with that port's identity, as its owner sent it. So
// a send is judged by who holds that very message, and a reply meant for
// a port that has been deleted is told from one for a new port at the same
// address. Under the machine lock; the records change through the
// journal, with the move they describe.
#pragma once
#include "machine/journal.h"
#include "machine/segment.h"

namespace hosted::internal {

struct AwayRecord {
    Message* message;             // null: never used; kept once used
    MsgPort* replyPort;           // mn_ReplyPort when its owner sent it
    std::uint32_t holder;         // the holder's slot + 1; 0 while home
    std::uint32_t holderGeneration;
    std::uint32_t replyIdentity[2];  // the identity of replyPort then (0: no port)
};

// Makes room in this task's table for one more message to leave home
// (grows it while the load is high). False, after one line on stderr, when
// the segment has no room.
bool MakeRoomForAwayMessage();
// Records in `change` that `message` of `owner` is now held by `holder`
// (null: home again, or nowhere). A message that `leavesHome` has its
// record name its reply port as it is now, whose identity is
// `replyIdentity` (0: no port); one that has no record and cannot get one
// (a full table, which only its owner may grow) counts as untracked.
void RecordHolder(Change& change, Task* owner, Message* message, Task* holder, bool leavesHome,
                  std::uint64_t replyIdentity);
// True when this task holds `message` of `owner` (another task): a record
// names this task in this generation of its slot. Where the owner has
// untracked messages away and this one has no record, the owner's count
// held by this task decides.
bool HeldBySelf(Task* owner, const Message* message);
// True when a reply of `message` to `port` (a live port with identity
// `identity`) was meant for an earlier port at the same address: the
// port its owner named when it sent it has been deleted since.
bool ReplyPortReplaced(Task* owner, const Message* message, const MsgPort* port, std::uint64_t identity);

}  // namespace hosted::internal
