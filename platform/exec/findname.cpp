// FindName: a node of an exec list by its name.
#include <exec/lists.h>

#include <cstring>

// FindName(list, name)
// Looks for the first node from the start of `list` whose ln_Name equals
// `name`.
// Result: that node, or null.
// Notes: nodes without a name never match.
Node* FindName(List* list, CONST_STRPTR name) {
    for (Node* node = list->lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) {
        if (node->ln_Name != nullptr && std::strcmp(node->ln_Name, name) == 0) return node;
    }
    return nullptr;
}
