// AddHead and AddTail: a node linked at one end of an exec list. Inside
// Forbid, a node in the hosted machine's segment is linked through the
// journal (list_links.h).
#include "list_links.h"

// AddHead(list, node)
// Links `node` at the front of `list`.
void AddHead(List* list, Node* node) { hosted::exec::InsertAfter(hosted::exec::HeadSentinel(list), node); }

// AddTail(list, node)
// Links `node` at the back of `list`.
void AddTail(List* list, Node* node) { hosted::exec::InsertAfter(list->lh_TailPred, node); }
