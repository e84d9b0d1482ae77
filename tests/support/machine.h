// The test process as a task of the hosted machine, to look at ports and
// messages the way another task would.
#pragma once
#include <exec/ports.h>

#include <string>

namespace testsupport {

// Attaches this process as a task, named after the test program, unless it
// already is one. False, with `error` set, when it cannot.
bool AttachAsTask(std::string& error);

// Messages queued on the public port `portName`, or -1 when there is no
// such port.
int QueuedAt(const char* portName);
// Messages queued on `port`, a port that exists.
int QueuedAt(MsgPort* port);

}  // namespace testsupport
