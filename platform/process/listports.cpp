// ListPublicPorts and FreeMemory: what tools show of the machine, read
// without becoming a task of it.
#include "machine/arena.h"
#include "machine/lock.h"
#include "machine/ports.h"
#include "machine/recovery.h"

#include <hosted/machine.h>

namespace hosted {
namespace internal {
namespace {

void CollectPorts(std::vector<PublicPortInfo>& ports) {
    MachineLockGuard lock;
    std::vector<HostedPort*> seen;
    List* list = SoundPublicPorts();
    for (Node* node = list->lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) {
        HostedPort* port = HostedPortOf(reinterpret_cast<MsgPort*>(node));
        seen.push_back(port);
        ports.push_back({port->publicName, node->ln_Pri, static_cast<long>(port->owner->tc_Pid), false});
    }
    // Only now, since a port whose owner is found dead leaves the list.
    for (std::size_t i = 0; i < seen.size(); ++i) ports[i].ownerAlive = PortOwnerAlive(seen[i]);
}

// Runs `read` on the machine: at once when attached, else with the
// segment mapped for the moment.
template <class Read>
bool ReadMachine(std::string& error, Read read) {
    if (IsAttached()) {
        read();
        return true;
    }
    // The shared liveness lock keeps an attaching process from laying the
    // machine out afresh while it is read.
    InstallRecovery();
    SegmentFile file;
    if (!MapSegment(SegmentUse::Read, file, error)) return false;
    const bool intact = MachineIntact(MappedMachine());
    const bool readable = intact && SharesPidNamespace(MappedMachine(), file.path, error);
    if (MachineMarkedBroken(MappedMachine()))
        error = DamagedMachineText(file.path);
    else if (!intact)
        error = "the hosted machine " + file.path + " is not initialised";
    if (readable) read();
    UnmapSegment();
    ReleaseSegmentFile(file);
    return readable;
}

}  // namespace
}  // namespace internal

bool ListPublicPorts(std::vector<PublicPortInfo>& ports, std::string& error) {
    ports.clear();
    return internal::ReadMachine(error, [&] { internal::CollectPorts(ports); });
}

std::size_t FreeMemory() {
    std::string error;
    std::size_t free = 0;
    internal::ReadMachine(error, [&] { free = internal::FreeChunkBytes(); });
    return free;
}

std::size_t EndedTasksMemory() {
    std::string error;
    std::size_t ended = 0;
    internal::ReadMachine(error, [&] { ended = internal::EndedTaskChunkBytes(); });
    return ended;
}

}  // namespace hosted
