// AddPort, RemPort and FindPort: the public port list.
//
// A port's ln_Name usually points into its owner's private memory (a
// string literal of that program), which other processes cannot read.
// AddPort therefore copies the name into the port's hidden part and points
// ln_Name at the copy (a port published again keeps it); FindPort compares
// only against copies. Names are kept to 63 characters; a longer one is
// never found.
#include "machine/ports.h"

#include <proto/exec.h>

// AddPort(port)
// Publishes the port under its name, in the list by ln_Pri (higher first,
// equal ones in the order added); a port already public is withdrawn and
// published again.
void AddPort(MsgPort* port) { hosted::internal::PublishNamed(port); }

// RemPort(port)
// Withdraws a published port; nothing for one that is not.
void RemPort(MsgPort* port) { hosted::internal::WithdrawNamed(port); }

// FindPort(name)
// Looks up a public port by its whole name.
// Result: the first public port of that name whose owner lives; null when
// there is none, for a null name and for one too long to be kept.
// Notes: a port of a dead task is withdrawn on the way.
MsgPort* FindPort(CONST_STRPTR name) { return hosted::internal::FindPublicPort(name); }
