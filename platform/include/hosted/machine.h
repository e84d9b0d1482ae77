// The hosted machine: one shared-memory segment per user and ABI, mapped at
// the same fixed address in every attached process. Programs built with the
// platform's start-up are attached before main; host tools (the stand-in
// daemon, tests, benchmarks) call Attach themselves.
#pragma once
#include <exec/types.h>

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace hosted {

// Attach(argc, argv, error)
// Attaches this process as one task, creating the segment or laying it out
// afresh when no other process maps it. A segment that other processes map
// is joined only when it holds an intact machine of this build's layout and
// pointer size, laid out in this process's PID namespace; otherwise the
// attach is refused. `argc`/`argv` give the command line that ReadArgs
// parses. Installs the SIGINT handler that raises SIGBREAKF_CTRL_C on this
// task.
// Result: true when attached (or already attached); false on failure, with
// `error` set to one line that says why.
// Notes: the calling thread stands for the task: the task counts as dead
// once that thread ends. Memory of a task that died without Detach comes
// back once its messages are home: as soon as none of them is still queued
// at or held by another task (at once when it had none away).
bool Attach(int argc, char** argv, std::string& error);

// Detach()
// Releases the task: withdraws its ports, drops the messages of others
// that it still held, and gives back its memory and task record (or keeps
// them until its own messages still away come home). SIGINT stays caught
// until the segment is unmapped (a Ctrl-C meanwhile raises nothing) and
// then has its default action again.
// Notes: idempotent. Also run at process exit, after the handlers that
// atexit registered later than the attach; there SIGINT stays caught to
// the end, so that a Ctrl-C cannot change how the process ends.
void Detach();

// IsAttached()
// Result: true while this process is attached as a task.
bool IsAttached();

// RaiseBreak()
// Raises SIGBREAKF_CTRL_C on this process's task; nothing when it is not
// attached.
// Notes: async-signal-safe, for host tools that map another signal
// (SIGTERM) to a break.
void RaiseBreak();

// CommandLine()
// Result: the command line ReadArgs parses: the arguments after the
// program name, each one quoted where needed so that it stays one item.
const std::string& CommandLine();

// ProgramBaseName()
// Result: the name by which the program was invoked (argv[0]) without its
// directory: the task's name, and the header of the platform's messages on
// stderr. Empty before Attach.
const char* ProgramBaseName();

// SegmentPathOf(user)
// Names the place of `user`'s segment file: in /dev/shm, which outlives
// the user's login sessions, so that a daemon started outside a session
// and the programs of one meet. Another user may take the name there
// first; then, and while a machine made so is in use and none in
// /dev/shm, in the user's runtime directory /run/user/<uid>, when that is a
// directory (not a symlink) owned by the user with mode 0700, where no
// other user can create a file first.
// Result: the file's path. Its name holds the user, the build's ABI label,
// the pointer size and the layout version, so that builds differing in any
// of them never share a segment.
std::string SegmentPathOf(uid_t user);

// SegmentPath()
// Result: this user's segment file (SegmentPathOf the effective user id).
std::string SegmentPath();

// SegmentSize() and SegmentAddress()
// Result: the segment's size, and the address it is mapped at in every
// process.
std::size_t SegmentSize();
IPTR SegmentAddress();

// FreeMemory()
// Counts the bytes of the segment that belong to no task, attached or not
// (then the segment is mapped for the moment).
// Result: those bytes; 0 when there is no machine.
std::size_t FreeMemory();
// Bytes of the segment that tasks which have ended still hold, because
// some of their messages are still queued at or held by live tasks; read
// like FreeMemory. It drops to 0 once those messages are back.
std::size_t EndedTasksMemory();

// One entry of the public port list, as ListPublicPorts shows it.
struct PublicPortInfo {
    std::string name;
    int priority;
    long ownerPid;
    bool ownerAlive;
};

// ListPublicPorts(ports, error)
// Fills `ports` with a snapshot of the public port list, for tools that
// show it, reading the existing segment without attaching as a task.
// Result: true when read; false when the machine does not exist (no
// segment yet) or cannot be read, with `error` saying why.
bool ListPublicPorts(std::vector<PublicPortInfo>& ports, std::string& error);

}  // namespace hosted
