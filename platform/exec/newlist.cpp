// NewList: an empty exec list.
#include "list_links.h"

// NewList(list)
// Makes `list` empty: its head points at the tail sentinel and its
// lh_TailPred at the head sentinel.
void NewList(List* list) {
    list->lh_Head = hosted::exec::TailSentinel(list);
    list->lh_Tail = nullptr;
    list->lh_TailPred = hosted::exec::HeadSentinel(list);
}
