// Forbid and Permit: the machine lock. While a task holds it, no other
// task of the hosted machine changes a port, a message list, the public
// port list or the task table.
#include "machine/lock.h"

#include <proto/exec.h>

// Forbid()
// Takes the machine lock, or counts one more level when this task holds
// it already: it nests.
// Notes: a holder that dies releases it (the lock is robust), and Wait
// gives it up while the task sleeps.
void Forbid() { hosted::internal::LockMachine(); }

// Permit()
// Ends one level of Forbid; the lock is released with the last one.
// Notes: a Permit without a matching Forbid is ignored.
void Permit() { hosted::internal::UnlockMachine(); }
