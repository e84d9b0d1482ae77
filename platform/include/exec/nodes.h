// exec list node. Field order as on AROS for x86: the name pointer sits
// before type and priority.
#pragma once
#include <exec/types.h>

struct Node {
    Node* ln_Succ;
    Node* ln_Pred;
    char* ln_Name;
    UBYTE ln_Type;
    BYTE ln_Pri;
};

// Node types used by the platform.
inline constexpr UBYTE NT_UNKNOWN = 0;
inline constexpr UBYTE NT_TASK = 1;
inline constexpr UBYTE NT_MSGPORT = 4;
inline constexpr UBYTE NT_MESSAGE = 5;
inline constexpr UBYTE NT_FREEMSG = 6;
inline constexpr UBYTE NT_REPLYMSG = 7;
inline constexpr UBYTE NT_LIBRARY = 9;
inline constexpr UBYTE NT_MEMORY = 10;
inline constexpr UBYTE NT_PROCESS = 13;

static_assert(!kTargetAbi || sizeof(Node) == 16);
static_assert(!kTargetAbi || offsetof(Node, ln_Name) == 8);
static_assert(!kTargetAbi || offsetof(Node, ln_Type) == 12);
static_assert(!kTargetAbi || offsetof(Node, ln_Pri) == 13);
