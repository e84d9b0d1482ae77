// Process plumbing around the hosted machine: the command line, Ctrl-C,
// and the signals held back while the process changes shared state.
#pragma once
#include <signal.h>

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

// ---- Holding back catchable signals (critical.cpp) ----

// How the platform puts a handler in place: `handler` (or SIG_DFL) with no
// further signal masked while it runs, interrupted calls restarted.
struct sigaction HandlerAction(void (*handler)(int));

// Installs the handlers that hold signals back (only for signals whose
// action is still the default, so a program's own choice stays).
void InstallSignalDeferral();
// Marks the start and end of a stretch in which those signals wait; they
// nest. At the outermost end, a signal that came meanwhile takes effect.
void EnterCritical();
void LeaveCritical();
// Ends every stretch at once without acting on what came meanwhile.
void ForgetCriticalStretches();

// ---- Where a process runs (processor.cpp) ----

// The processor that process `pid` (its main thread) runs on, or whose
// run queue it waits in once woken, or where it last ran while it sleeps:
// field 39 of /proc/PID/stat. -1 when that cannot be read (no such
// process). Three system calls.
int ProcessorOf(pid_t pid);

}  // namespace hosted::internal
