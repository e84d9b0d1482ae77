// Recovery: what finishes the changes of a holder of the machine lock that
// died inside it, and clears up after every dead task. The top of the
// machine's layers: the lock below reaches it only through its hook.
#pragma once

namespace hosted::internal {

// Sets the machine lock's recovery hook; made by every process before it
// takes the lock (attach, and a reader that maps the segment).
void InstallRecovery();

}  // namespace hosted::internal
