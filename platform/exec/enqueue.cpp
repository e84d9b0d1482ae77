// Enqueue: a node linked into an exec list by its priority.
#include "list_links.h"

// Enqueue(list, node)
// Links `node` before the first node of lower ln_Pri, so equal priorities
// keep their arrival order.
void Enqueue(List* list, Node* node) {
    Node* next = list->lh_Head;
    while (next->ln_Succ != nullptr && next->ln_Pri >= node->ln_Pri) next = next->ln_Succ;
    hosted::exec::InsertAfter(next->ln_Pred, node);
}
