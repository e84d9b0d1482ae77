// The links the exec list operations share. A list header's lh_Tail is
// the shared null of its head and tail sentinels, so the header itself
// serves as both ends.
#pragma once
#include <exec/lists.h>

namespace hosted::exec {

// The node that stands before the first one: its ln_Succ is lh_Head.
inline Node* HeadSentinel(List* list) { return reinterpret_cast<Node*>(&list->lh_Head); }

// The node that stands after the last one: its ln_Pred is lh_TailPred.
inline Node* TailSentinel(List* list) { return reinterpret_cast<Node*>(&list->lh_Tail); }

// Links `node` in right after `pred`, which is in a list (or is a
// sentinel).
inline void InsertAfter(Node* pred, Node* node) {
    Node* succ = pred->ln_Succ;
    node->ln_Succ = succ;
    node->ln_Pred = pred;
    succ->ln_Pred = node;
    pred->ln_Succ = node;
}

}  // namespace hosted::exec
