// Remove and RemHead: a node unlinked from an exec list.
#include <exec/lists.h>

// Remove(node)
// Unlinks `node` from whatever list holds it.
void Remove(Node* node) {
    node->ln_Pred->ln_Succ = node->ln_Succ;
    node->ln_Succ->ln_Pred = node->ln_Pred;
}

// RemHead(list)
// Unlinks the first node of `list`.
// Result: that node; null when the list is empty.
Node* RemHead(List* list) {
    Node* first = list->lh_Head;
    if (first->ln_Succ == nullptr) return nullptr;
    Remove(first);
    return first;
}
