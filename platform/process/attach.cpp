// Attach and Detach: this process becomes a task of the hosted machine
// and leaves it again, at exit too; a forked child lets go of its
// parent's task.
#include "machine/arena.h"
#include "machine/critical.h"
#include "machine/lock.h"
#include "machine/recovery.h"
#include "machine/segment.h"
#include "machine/tasks.h"
#include "process/process.h"
#include "process/standard_streams.h"

#include <hosted/faults.h>
#include <hosted/machine.h>

#include <pthread.h>

#include <cstdlib>

namespace hosted {
namespace internal {
namespace {

// A machine that no other process maps is laid out afresh (which also
// gives back what dead tasks left). One that others map is kept when it is
// intact and of this PID namespace (its dead tasks are swept as the slot is
// claimed), and refused otherwise: laying it out again would pull it from
// under them.
bool PrepareMachine(MachineHeader* machine, const SegmentFile& file, std::string& error) {
    if (file.alone) {
        InitialiseMachine(machine);
    } else if (!MachineIntact(machine)) {
        error = MachineMarkedBroken(machine)
                    ? DamagedMachineText()
                    : "segment " + file.path + " holds no machine of this build while other processes use it";
        return false;
    } else if (!SharesPidNamespace(machine, file.path, error)) {
        return false;
    }
    return true;
}

// Retires the task and lets go of the segment: unmapped, or at exit only
// forgotten (ForgetSegmentAtExit). Ctrl-C stays caught throughout, raising
// nothing once the task starts to leave: its slot may go to another task.
void LeaveMachine(bool atExit) {
    EnterCritical();
    DropBreaks();
    ReleaseMachineLock();  // an exit inside Forbid must not leave it held
    LockMachine();
    KillPoint("Detach.Locked");
    Task* self = Self();
    RetireTask(self);
    KillPoint("Detach.Retired");
    SetSelf(nullptr);
    UnlockMachineLettingGo(&self->tc_Life);
    SetAttached(false);
    if (atExit) {
        ForgetSegmentAtExit();
    } else {
        UnmapSegment();
    }
    LeaveCritical();
}

// At exit Ctrl-C stays caught once the task has left: there is nothing
// left to break, and the program's return code stands. The segment's
// pages go with the process's other mappings as it ends, in one go, which
// spares an unmapping of their own.
void DetachAtExit() {
    if (IsAttached()) LeaveMachine(true);
}

// A forked child shares the segment's pages but is not its parent's task.
// It lets go of both at once, so that an exec call there fails plainly
// instead of changing the parent's heaps and lists under its feet, Ctrl-C
// acts as it does on any program, and the child may attach as a task of
// its own.
void LetGoInForkedChild() {
    if (!IsAttached()) return;
    SetSelf(nullptr);
    SetAttached(false);
    RouteBreaksTo(nullptr);
    ForgetArenas();
    ForgetInheritedLock();
    UnmapSegment();
}

bool AttachTask(SegmentFile& file, std::string& error) {
    KillPoint("Attach.Mapped");
    // A start that lays the machine out holds the start lock that every
    // other start waits for: a signal that would stop or end it waits until
    // the lock is given up. One that joins holds no lock while it waits for
    // the machine lock, and can be ended there as any program.
    const bool layingOut = file.alone;
    if (layingOut) EnterCritical();
    const bool prepared = PrepareMachine(MappedMachine(), file, error);
    ReleaseSegmentFile(file);
    if (layingOut) LeaveCritical();
    if (!prepared) {
        UnmapSegment();
        return false;
    }
    KillPoint("Attach.Prepared");
    ForgetArenas();
    SetAttached(true);
    // One take of the lock for both: the slots of dead tasks go back before
    // a free one is looked for. The look for them goes first, without the
    // lock, as it reads every live task's record: the sweep is made when
    // it finds any, and again when no slot is free.
    const bool sweep = !layingOut && SweepWouldRetire();
    LockMachine();
    if (sweep) SweepDeadTasks();
    Task* self = ClaimTaskSlot(ProgramBaseName());
    if (self == nullptr && !layingOut && !sweep) {
        SweepDeadTasks();
        self = ClaimTaskSlot(ProgramBaseName());
    }
    if (self != nullptr) KillPoint("Attach.Claimed");
    const std::size_t firstChunk = self != nullptr ? ClaimFirstChunk(self) : kChunkCount;
    UnlockMachine();
    if (self == nullptr) {
        SetAttached(false);
        UnmapSegment();
        error = "the hosted machine has no free task slot";
        return false;
    }
    SetSelf(self);
    LayFirstHeap(firstChunk);
    BecomeTaskThread();
    RouteBreaksTo(self);
    static const bool handlersSet =
        std::atexit(DetachAtExit) == 0 && pthread_atfork(nullptr, nullptr, LetGoInForkedChild) == 0;
    (void)handlersSet;
    return true;
}

}  // namespace
}  // namespace internal

using namespace internal;

bool Attach(int argc, char** argv, std::string& error) {
    if (IsAttached()) return true;
    PrepareStandardStreams();
    RecordCommandLine(argc, argv);
    InstallSignalDeferral();
    InstallRecovery();
    // Opening and mapping the file change nothing that another process
    // reads, so a signal still acts while a start waits there for the
    // start lock (behind another start that lays the machine out, say).
    SegmentFile file;
    if (!MapSegment(SegmentUse::Attach, file, error)) return false;
    return AttachTask(file, error);
}

void Detach() {
    if (!IsAttached()) return;
    LeaveMachine(false);
    RouteBreaksTo(nullptr);
}

}  // namespace hosted
