/*
 * Makes the test process a task of the hosted machine and counts the messages waiting on a public
 * port.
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

int QueuedAt(const char* portName) {
    int count = -1;
    // Task switching stays off from the lookup to the last node, so that no other task removes the
    // port or changes its list during the count.
    Forbid();
    if (MsgPort* port = FindPort(portName)) {
        count = 0;
        // The list ends in a tail node without a successor, which is not counted.
        for (Node* node = port->mp_MsgList.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ)
            ++count;
    }
    Permit();
    return count;
}

}  // namespace testsupport
