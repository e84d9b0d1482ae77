// The file behind the hosted machine's segment: where it lives and under
// which name, who may open it, and the two one-byte locks on it. Byte 0 is
// the start lock: a start holds it exclusively while it finds out whether
// it is alone and, when it is, while it lays the machine out; a reader
// shares it for that look. Byte 1 is the liveness lock: every attached
// process, and a reader while it reads, shares it for as long as it maps
// the segment (the kernel drops it with the last mapping, whatever ends
// the process), so the machine may be laid out afresh only by one that
// can take it alone.
#pragma once
#include <string>

namespace hosted::internal {

struct MachineHeader;

enum class SegmentUse {
    Attach,  // to become a task: creates a missing file, may lay it out afresh
    Read,    // to look at the machine without becoming a task
};

struct SegmentFile {
    int fd = -1;
    std::string path;
    // Attach: no other process maps the segment, so the machine may be
    // laid out afresh (this process holds the liveness lock exclusively
    // until ReleaseSegmentFile).
    bool alone = false;
};

// Opens this user's segment file for `use` (never through a symlink) and
// takes the liveness lock, under the start lock (exclusive for Attach,
// shared for Read), which only an Attach that is alone keeps. Attach opens
// the file in /dev/shm, or in the runtime directory when the name in
// /dev/shm is not the user's alone or when the machine in use is there
// (see segment_file.cpp); Read opens SegmentPathOf's. Before anything
// touches a file, refuses one that another user owns or that other users
// may open. Attach brings a
// file that no other process maps to the machine's size, and refuses one
// of the wrong size that others map instead of resizing it under them;
// Read refuses a file of the wrong size. Returns false with `error` set to
// one line, and nothing left open, on failure.
bool OpenSegmentFile(SegmentUse use, SegmentFile& file, std::string& error);

// Gives up the start lock of an Attach that was alone (its liveness lock
// becomes a shared one) and closes the descriptor. The liveness lock stays,
// shared, for as long as the segment is mapped.
void ReleaseSegmentFile(SegmentFile& file);

// Stamps a freshly laid out header with what must match in every process
// that shares it: the pointer size and this process's PID namespace.
void RecordMachineOrigin(MachineHeader* machine);

// True when the machine was laid out in this process's PID namespace, or
// when either namespace is unknown. The machine lock goes by thread id, so
// processes of two namespaces must never share it. Otherwise sets `error`.
bool SharesPidNamespace(const MachineHeader* machine, const std::string& path, std::string& error);

}  // namespace hosted::internal
