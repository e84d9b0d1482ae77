// The stores that link a node into an exec list and unlink it, written
// once for every way a list is changed: directly (a task's own lists, a
// pool's blocks) or through a journaled Change (shared lists). A list
// header's lh_Head and lh_Tail double as its head and tail sentinel nodes,
// as in the exec list functions.
#pragma once
#include <exec/lists.h>
#include <exec/nodes.h>

namespace hosted::internal {

// Makes `list` empty, as NewList does: its header stands for both ends.
inline void InitialiseList(List* list) {
    list->lh_Head = reinterpret_cast<Node*>(&list->lh_Tail);
    list->lh_Tail = nullptr;
    list->lh_TailPred = reinterpret_cast<Node*>(&list->lh_Head);
}

// Reads and writes a field as it stands: the links of a list that no other
// task changes, or that is not in the segment.
struct DirectLinks {
    template <class T>
    T Get(const T* field) const {
        return *field;
    }
    template <class T>
    void Set(T* field, T value) const {
        *field = value;
    }
};

// Links `node` in right after `pred`, which is in a list (or is a
// sentinel). `links` is DirectLinks or a Change.
template <class Links>
void LinkAfter(Links& links, Node* pred, Node* node) {
    Node* succ = links.Get(&pred->ln_Succ);
    links.Set(&node->ln_Succ, succ);
    links.Set(&node->ln_Pred, pred);
    links.Set(&succ->ln_Pred, node);
    links.Set(&pred->ln_Succ, node);
}

// Unlinks `node` from the list that holds it.
template <class Links>
void UnlinkNode(Links& links, Node* node) {
    Node* pred = links.Get(&node->ln_Pred);
    Node* succ = links.Get(&node->ln_Succ);
    links.Set(&pred->ln_Succ, succ);
    links.Set(&succ->ln_Pred, pred);
}

}  // namespace hosted::internal
