// exec doubly linked list with head and tail sentinels folded into the
// header: lh_Tail is always null, lh_TailPred the last node.
#pragma once
#include <exec/nodes.h>

struct List {
    Node* lh_Head;
    Node* lh_Tail;
    Node* lh_TailPred;
    UBYTE lh_Type;
    UBYTE l_pad;
};

// List primitives. They touch only the nodes given and never lock: callers
// that share a list between tasks hold Forbid around them.
void NewList(List* list);
void AddHead(List* list, Node* node);
void AddTail(List* list, Node* node);
void Remove(Node* node);
Node* RemHead(List* list);
// Inserts by ln_Pri, higher first; among equal priorities after the others.
void Enqueue(List* list, Node* node);
// First node from the start of the list whose name equals `name`, or null.
Node* FindName(List* list, CONST_STRPTR name);

inline bool IsListEmpty(const List* list) {
    return list->lh_TailPred == reinterpret_cast<const Node*>(list);
}
