// Holding back the catchable signals that would end or stop the process
// while it is inside the machine lock, laying the machine out or
// detaching: SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, and SIGINT until the
// attach routes it to Ctrl-C. They take effect once the stretch ends.
#pragma once
#include <signal.h>

namespace hosted::internal {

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

}  // namespace hosted::internal
