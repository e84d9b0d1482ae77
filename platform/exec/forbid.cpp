// Forbid/Permit: the machine lock. While a task holds it, no other task
// of the hosted machine changes a port, a message list, the public port
// list or the task table; it nests. A holder that dies releases it (the
// lock is robust), and Wait gives it up while the task sleeps.
#include "machine/lock.h"

#include <proto/exec.h>

void Forbid() { hosted::internal::LockMachine(); }

// A Permit without a matching Forbid is ignored.
void Permit() { hosted::internal::UnlockMachine(); }
