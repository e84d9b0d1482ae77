// Recovery of a machine whose lock holder died (see recovery.h).
#include "machine/recovery.h"

#include "machine/arena.h"
#include "machine/journal.h"
#include "machine/lock.h"
#include "machine/ports.h"
#include "machine/tasks.h"

namespace hosted::internal {
namespace {

// The lock's holder died inside it: finish what it was changing, then
// clear up after every dead task. Each step finds nothing to
// do when nothing was left half done.
void RecoverMachine(MachineHeader* machine) {
    if (!ReplayJournal(machine, RaiseReplayed)) MarkMachineBroken("the journal");
    FinishReleasingArenas();
    if (!ChunkTableSound()) MarkMachineBroken("the chunk table");
    if (!PublicPortListSound()) MarkMachineBroken("the public port list");
    FinishRetiringTasks();
    SweepDeadTasks();
    // The holder may have died with wake-ups still owed.
    WakePendingSleepers();
}

}  // namespace

void InstallRecovery() { SetRecovery(RecoverMachine); }

}  // namespace hosted::internal
