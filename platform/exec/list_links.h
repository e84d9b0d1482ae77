// The links the exec list operations share (their stores: links.h). A
// list header's lh_Tail is the shared null of its head and tail sentinels,
// so the header itself serves as both ends.
//
// A list in the hosted machine's segment changed inside Forbid may be
// another task's (a port's message list, taken back by its sender): there
// the links go through the machine's journal, so that a program killed in
// the middle leaves the list whole, and a message taken off a port's list
// counts as taken, as by GetMsg.
#pragma once
#include "machine/journal.h"
#include "machine/lock.h"
#include "machine/ports.h"

#include <exec/lists.h>

namespace hosted::exec {

// The node that stands before the first one: its ln_Succ is lh_Head.
inline Node* HeadSentinel(List* list) { return reinterpret_cast<Node*>(&list->lh_Head); }

// Whether a change of `node`'s links goes through the journal: it lies in
// the segment and the machine lock is held (inside Forbid, or an exec call
// of the platform).
inline bool SharedInsideForbid(const Node* node) {
    return hosted::internal::HoldsMachineLock() && hosted::internal::InSegment(node, sizeof *node);
}

// Links `node` in right after `pred`, which is in a list (or is a
// sentinel).
inline void InsertAfter(Node* pred, Node* node) {
    if (SharedInsideForbid(node)) {
        hosted::internal::Change change;
        hosted::internal::LinkAfter(change, pred, node);
        change.Commit();
        return;
    }
    hosted::internal::DirectLinks direct;
    hosted::internal::LinkAfter(direct, pred, node);
}

// Unlinks `node` from the list that holds it.
inline void Unlink(Node* node) {
    if (SharedInsideForbid(node)) {
        hosted::internal::UnlinkQueuedNode(node);
        return;
    }
    hosted::internal::DirectLinks direct;
    hosted::internal::UnlinkNode(direct, node);
}

}  // namespace hosted::exec
