// The hidden side of ports and messages: owner checks, the public list,
// queueing, and the count of each task's messages that are away at other
// tasks. All under the machine lock but the looks at a port's head link.
#pragma once
#include "machine/segment.h"

#include <type_traits>

namespace hosted::internal {

// What CreateMsgPort allocates: the port and, after it, what only the
// platform sees.
struct HostedPort {
    MsgPort port;
    Node taskLink;  // in its owner's tc_Ports
    std::uint32_t magic;  // kPortMagic
    std::uint32_t ownerGeneration;
    // Given at CreateMsgPort and never to another port: a reply is told
    // from one meant for an earlier port at the same address.
    std::uint64_t identity;
    Task* owner;
    std::uint32_t published;
    std::uint32_t nameWhole;  // the name fitted into publicName
    char publicName[kNameSize];  // copy of the name given at AddPort
};
inline constexpr std::uint32_t kPortMagic = 0x506f7274;
// A MsgPort* of CreateMsgPort is the address of its HostedPort.
static_assert(std::is_standard_layout_v<HostedPort> && offsetof(HostedPort, port) == 0);

// An identity for a port being made, never given before.
std::uint64_t NewPortIdentity();
// CreateMsgPort's port in this task's arena: PA_SIGNAL on `signalBit` of
// this task, empty, listed in tc_Ports, with a new identity; null when the
// segment has no room. DeleteMsgPort's end of one: withdrawn, its queued
// messages dropped, unlisted and freed.
MsgPort* MakePort(UBYTE signalBit);
void DeletePort(MsgPort* port);
// AddPort: the name copied into the port's hidden part (a port published
// again keeps its copy) and the port published by its priority; RemPort;
// FindPort: the first public port of `name` whose owner lives, a port of a
// dead owner withdrawn on the way (null for a null or too long name).
void PublishNamed(MsgPort* port);
void WithdrawNamed(MsgPort* port);
MsgPort* FindPublicPort(const char* name);
// The hidden part of a port made by CreateMsgPort (aborts on any other).
HostedPort* HostedPortOf(MsgPort* port);
// The port at `port` if it is a port of a live task that a message may
// still be put on, else null. Any address is safe to ask about.
HostedPort* LivePort(MsgPort* port);
// The owner of the port still lives (a dead owner is retired).
bool PortOwnerAlive(HostedPort* port);

// Links a port just made into this task's tc_Ports, and unlinks one that
// is being deleted.
void ListOwnPort(HostedPort* port);
void UnlistOwnPort(HostedPort* port);
// The port whose taskLink is `link`.
HostedPort* PortOfTaskLink(Node* link);
// Drops the messages still queued on every port of an ended `task`.
void DropMessagesOnPortsOf(Task* task);

// Publishes `port` in the public list by its priority, and withdraws it
// if it is there.
void PublishPort(HostedPort* port);
void WithdrawPort(HostedPort* port);
// Withdraws every public port of `task`.
void WithdrawPortsOf(Task* task);
// The public list is linked both ways inside the segment, ends in a null
// lh_Tail and holds only ports.
bool PublicPortListSound();
// The public list, once found sound; a damaged one marks the machine
// broken (one line, 20). Every walk of the list starts here.
List* SoundPublicPorts();

// Queues `message` on `port` as `type` and signals the owner; drops it
// when the port is no live port. A message that this task may not send so
// (one outside the segment or freed, one still queued, a reply of one not
// sent to this task or replied already) ends this task with one line and
// 20 before anything changes.
void QueueMessage(MsgPort* port, Message* message, UBYTE type);
// Marks `message` NT_FREEMSG: replied where it has no reply port. It is
// home again, so its owner's count of messages away drops. A reply that
// this task may not make ends it as in QueueMessage.
void FreeRepliedMessage(Message* message);
// The oldest message queued on `port`, left there, or null; read without
// the lock from the port's head link, which the journal writes whole after
// the message is linked. What it says holds as long as the answer of a look
// under the lock that gives the lock back before it returns.
Message* FirstQueuedMessage(MsgPort* port);
// Takes the oldest message off `port` for this task, or null (at once,
// without the lock, when nothing is queued).
Message* TakeMessage(MsgPort* port);
// Drops the messages still queued on a port that is being deleted. Each
// message is left linked to itself, off every list, so that a later
// Remove of it changes nothing.
void DropQueuedMessages(MsgPort* port);
// Unlinks `node` from its list through the journal. When the list is a
// port's message list, the message is taken off it as GetMsg would: this
// task holds it from now on (a sender taking its own message back holds
// it again itself). A node linked to itself (a message dropped from a
// port that went) is on no list and stays as it is.
void UnlinkQueuedNode(Node* node);

}  // namespace hosted::internal
