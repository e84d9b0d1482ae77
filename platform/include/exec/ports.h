// exec message ports and messages.
#pragma once
#include <exec/lists.h>

struct MsgPort;
struct Task;

struct Message {
    Node mn_Node;
    MsgPort* mn_ReplyPort;
    UWORD mn_Length;
};

struct MsgPort {
    Node mp_Node;
    UBYTE mp_Flags;
    UBYTE mp_SigBit;
    Task* mp_SigTask;
    List mp_MsgList;
};

// mp_Flags: what PutMsg does for the owner.
inline constexpr UBYTE PF_ACTION = 7;
inline constexpr UBYTE PA_SIGNAL = 0;
inline constexpr UBYTE PA_IGNORE = 2;

static_assert(!kTargetAbi || sizeof(Message) == 24);
static_assert(!kTargetAbi || offsetof(Message, mn_ReplyPort) == 16);
static_assert(!kTargetAbi || offsetof(Message, mn_Length) == 20);
