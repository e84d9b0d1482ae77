// exec list primitives. The header's lh_Tail is the shared null of the
// head and tail sentinels, so the list itself serves as both ends.
#include <exec/lists.h>

#include <cstring>

namespace {

Node* HeadSentinel(List* list) { return reinterpret_cast<Node*>(&list->lh_Head); }
Node* TailSentinel(List* list) { return reinterpret_cast<Node*>(&list->lh_Tail); }

void InsertAfter(Node* pred, Node* node) {
    Node* succ = pred->ln_Succ;
    node->ln_Succ = succ;
    node->ln_Pred = pred;
    succ->ln_Pred = node;
    pred->ln_Succ = node;
}

}  // namespace

// NewList: makes `list` empty (head points at the tail sentinel).
void NewList(List* list) {
    list->lh_Head = TailSentinel(list);
    list->lh_Tail = nullptr;
    list->lh_TailPred = HeadSentinel(list);
}

// AddHead/AddTail: link `node` at the front or the back.
void AddHead(List* list, Node* node) { InsertAfter(HeadSentinel(list), node); }
void AddTail(List* list, Node* node) { InsertAfter(list->lh_TailPred, node); }

// Remove: unlinks `node` from whatever list holds it.
void Remove(Node* node) {
    node->ln_Pred->ln_Succ = node->ln_Succ;
    node->ln_Succ->ln_Pred = node->ln_Pred;
}

// RemHead: unlinks and returns the first node, or null when empty.
Node* RemHead(List* list) {
    Node* first = list->lh_Head;
    if (first->ln_Succ == nullptr) return nullptr;
    Remove(first);
    return first;
}

// Enqueue: before the first node of lower priority, so equal priorities
// keep their arrival order.
void Enqueue(List* list, Node* node) {
    Node* next = list->lh_Head;
    while (next->ln_Succ != nullptr && next->ln_Pri >= node->ln_Pri) next = next->ln_Succ;
    InsertAfter(next->ln_Pred, node);
}

// FindName: nodes without a name never match.
Node* FindName(List* list, CONST_STRPTR name) {
    for (Node* node = list->lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) {
        if (node->ln_Name != nullptr && std::strcmp(node->ln_Name, name) == 0) return node;
    }
    return nullptr;
}
