// ListPublicPorts: a snapshot of the public port list for tools that show
// it, taken without becoming a task of the machine.
#include "machine/segment.h"

#include <hosted/machine.h>

namespace hosted {
namespace internal {
namespace {

void CollectPorts(std::vector<PublicPortInfo>& ports) {
    MachineLockGuard lock;
    std::vector<HostedPort*> seen;
    List* list = &MappedMachine()->publicPorts;
    for (Node* node = list->lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) {
        HostedPort* port = HostedPortOf(reinterpret_cast<MsgPort*>(node));
        seen.push_back(port);
        ports.push_back({port->publicName, node->ln_Pri, static_cast<long>(port->owner->tc_Pid), false});
    }
    // Only now, since a port whose owner is found dead leaves the list.
    for (std::size_t i = 0; i < seen.size(); ++i) ports[i].ownerAlive = PortOwnerAlive(seen[i]);
}

}  // namespace
}  // namespace internal

bool ListPublicPorts(std::vector<PublicPortInfo>& ports, std::string& error) {
    using namespace internal;
    ports.clear();
    if (IsAttached()) {
        CollectPorts(ports);
        return true;
    }
    // The shared start lock keeps an attaching process from laying the
    // machine out afresh while it is read.
    SegmentFile file;
    if (!MapSegment(SegmentUse::Read, file, error)) return false;
    const bool intact = MachineIntact(MappedMachine());
    const bool readable = intact && SharesPidNamespace(MappedMachine(), file.path, error);
    if (!intact) error = "the hosted machine " + file.path + " is not initialised";
    if (readable) CollectPorts(ports);
    UnmapSegment();
    ReleaseSegmentFile(file);
    return readable;
}

}  // namespace hosted
