/*
 * Attaches the test process to the hosted machine and counts a port's queued messages by walking
 * its list under Forbid(), so no other task can change the list meanwhile.
 */
#include "machine.h"

#include <hosted/machine.h>
#include <proto/exec.h>

#include <errno.h>

namespace testsupport {

bool AttachAsTask(std::string& error) {
    if (hosted::IsAttached()) return true;
    char* argv[] = {program_invocation_short_name, nullptr};
    return hosted::Attach(1, argv, error);
}

namespace {

int CountQueued(const MsgPort* port) {
    int count = 0;
    // The end marker has a null ln_Succ and is not counted, so an empty port gives 0.
    for (Node* node = port->mp_MsgList.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) ++count;
    return count;
}

}  // namespace

int QueuedAt(const char* portName) {
    Forbid();
    const MsgPort* port = FindPort(portName);
    const int count = port != nullptr ? CountQueued(port) : -1;
    Permit();
    return count;
}

int QueuedAt(MsgPort* port) {
    Forbid();
    const int count = CountQueued(port);
    Permit();
    return count;
}

}  // namespace testsupport
