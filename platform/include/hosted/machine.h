// The hosted machine: one shared-memory segment per user and ABI, mapped at
// the same fixed address in every attached process. Programs built with the
// platform's start-up are attached before main; host tools (the stand-in
// daemon, tests, benchmarks) call Attach themselves.
#pragma once
#include <exec/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace hosted {

// Attaches this process as one task, creating or re-initialising the
// segment when no live task uses it. `argc`/`argv` give the command line
// that ReadArgs parses. Installs the SIGINT handler that raises
// SIGBREAKF_CTRL_C on this task. On failure returns false and sets `error`
// to one line that says why. The calling thread stands for the task: the
// task counts as dead once that thread ends. Memory of a task that died
// without Detach stays allocated (its messages may still be queued on
// live ports) until the machine is re-initialised with no live task.
bool Attach(int argc, char** argv, std::string& error);

// Releases the task: withdraws and frees its ports, frees its memory and
// its task record. Idempotent; also run at process exit.
void Detach();

bool IsAttached();

// Raises SIGBREAKF_CTRL_C on this process's task. Async-signal-safe, for
// host tools that map another signal (SIGTERM) to a break.
void RaiseBreak();

// The command line ReadArgs parses: the arguments after the program name,
// each one quoted where needed so that it stays one item.
const std::string& CommandLine();
// The name by which the program was invoked (argv[0]).
const char* ProgramName();

// Where the segment is: its shm name (under /dev/shm), size and address.
std::string SegmentName();
std::size_t SegmentSize();
IPTR SegmentAddress();

// The public port list as a snapshot, for tools that show it.
struct PublicPortInfo {
    std::string name;
    int priority;
    long ownerPid;
    bool ownerAlive;
};
// Reads the existing segment without attaching as a task. Returns false
// when the machine does not exist (no segment yet) or cannot be read.
bool ListPublicPorts(std::vector<PublicPortInfo>& ports, std::string& error);

// Bytes of the segment that no task holds. A process that is not attached
// reads the existing segment without becoming a task; 0 when there is no
// machine to read.
std::size_t FreeMemory();

}  // namespace hosted
