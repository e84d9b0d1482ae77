// Process plumbing around the hosted machine: the command line, Ctrl-C,
// how Wait waits and where a process runs. (The signals held back while
// the process changes shared state: machine/critical.h.)
#pragma once
#include <exec/types.h>

#include <sys/types.h>

struct Task;

namespace hosted::internal {

// ---- The command line and Ctrl-C (commandline.cpp, breaks.cpp) ----

// Keeps the command line for CommandLine and the name for ProgramBaseName.
void RecordCommandLine(int argc, char** argv);
// Routes SIGINT to SIGBREAKF_CTRL_C on `task` (null: back to the default).
void RouteBreaksTo(Task* task);
// Keeps SIGINT caught but raises nothing any more: for a task that is
// leaving the machine, whose slot may go to another task.
void DropBreaks();

// ---- How Wait waits (waiting.cpp) ----

// Wait for this process's task: the received bits of `signalSet` once one
// is there, cleared; gives up Forbid while it sleeps and takes it back.
// An empty set returns 0 at once.
ULONG WaitForSignals(ULONG signalSet);

// ---- Where a process runs (processor.cpp) ----

// The processor that process `pid` (its main thread) runs on, or whose
// run queue it waits in once woken, or where it last ran while it sleeps:
// field 39 of /proc/PID/stat. -1 when that cannot be read (no such
// process). Three system calls.
int ProcessorOf(pid_t pid);

}  // namespace hosted::internal
