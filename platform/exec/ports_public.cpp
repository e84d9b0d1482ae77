// AddPort, RemPort and FindPort: the public port list.
//
// A port's ln_Name usually points into its owner's private memory (a
// string literal of that program), which other processes cannot read.
// AddPort therefore copies the name into the port's hidden part and points
// ln_Name at the copy (a port published again keeps it); FindPort compares
// only against copies. Names are kept to 63 characters; a longer one is
// never found.
#include "machine/lock.h"
#include "machine/ports.h"

#include <proto/exec.h>

#include <cstring>

// AddPort(port)
// Publishes the port under its name, in the list by ln_Pri (higher first,
// equal ones in the order added); a port already public is withdrawn and
// published again.
void AddPort(MsgPort* port) {
    using namespace hosted::internal;
    MachineLockGuard lock;
    HostedPort* hosted = HostedPortOf(port);
    WithdrawPort(hosted);
    // A port published before already names its own copy: keep that one.
    if (port->mp_Node.ln_Name != hosted->publicName) {
        const char* name = port->mp_Node.ln_Name != nullptr ? port->mp_Node.ln_Name : "";
        const std::size_t length = std::strlen(name);
        // A name too long to keep whole is kept shortened, for display,
        // and never matches.
        hosted->nameWhole = length < kNameSize ? 1 : 0;
        std::memset(hosted->publicName, 0, sizeof hosted->publicName);
        std::memcpy(hosted->publicName, name, hosted->nameWhole != 0 ? length : kNameSize - 1);
    }
    port->mp_Node.ln_Name = hosted->publicName;
    PublishPort(hosted);
}

// RemPort(port)
// Withdraws a published port; nothing for one that is not.
void RemPort(MsgPort* port) {
    using namespace hosted::internal;
    MachineLockGuard lock;
    WithdrawPort(HostedPortOf(port));
}

// FindPort(name)
// Looks up a public port by its whole name.
// Result: the first public port of that name whose owner lives; null when
// there is none, for a null name and for one too long to be kept.
// Notes: a port of a dead task is withdrawn on the way.
MsgPort* FindPort(CONST_STRPTR name) {
    using namespace hosted::internal;
    if (name == nullptr || std::strlen(name) >= kNameSize) return nullptr;
    MachineLockGuard lock;
    List* ports = SoundPublicPorts();
    for (Node* node = ports->lh_Head; node->ln_Succ != nullptr;) {
        HostedPort* hosted = HostedPortOf(reinterpret_cast<MsgPort*>(node));
        if (hosted->nameWhole == 0 || std::strcmp(hosted->publicName, name) != 0) {
            node = node->ln_Succ;
        } else if (PortOwnerAlive(hosted)) {
            return &hosted->port;
        } else {
            // The dead owner's ports left the list: start over.
            WithdrawPort(hosted);
            node = ports->lh_Head;
        }
    }
    return nullptr;
}
