// Ctrl-C: SIGINT raises SIGBREAKF_CTRL_C on the process's task, as the
// AmigaDOS break does, instead of ending the process; while the task
// leaves the machine, and at exit after that, it is dropped.
#include "machine/critical.h"
#include "machine/tasks.h"
#include "process/process.h"

#include <dos/dos.h>
#include <hosted/machine.h>

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace hosted {
namespace internal {
namespace {

constinit std::atomic<Task*> gBreakTask{nullptr};

void OnInterrupt(int) {
    const int savedErrno = errno;
    RaiseBreak();
    errno = savedErrno;
}

}  // namespace

void DropBreaks() { gBreakTask.store(nullptr); }

void RouteBreaksTo(Task* task) {
    gBreakTask.store(task);
    const struct sigaction action = HandlerAction(task != nullptr ? OnInterrupt : SIG_DFL);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace internal

void RaiseBreak() {
    if (Task* task = internal::gBreakTask.load()) internal::RaiseSignal(task, SIGBREAKF_CTRL_C, true);
}

}  // namespace hosted
