// NewList: an empty exec list.
#include "machine/links.h"

// NewList(list)
// Makes `list` empty: its head points at the tail sentinel and its
// lh_TailPred at the head sentinel.
void NewList(List* list) { hosted::internal::InitialiseList(list); }
