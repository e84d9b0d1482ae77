// Remove and RemHead: a node unlinked from an exec list.
#include "list_links.h"

// Remove(node)
// Unlinks `node` from whatever list holds it.
// Notes: inside Forbid, a node in the hosted machine's segment is
// unlinked through the journal, whole even if the program is killed.
void Remove(Node* node) { hosted::exec::Unlink(node); }

// RemHead(list)
// Unlinks the first node of `list`.
// Result: that node; null when the list is empty.
Node* RemHead(List* list) {
    Node* first = list->lh_Head;
    if (first->ln_Succ == nullptr) return nullptr;
    Remove(first);
    return first;
}
