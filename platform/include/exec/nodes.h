// exec list node. Field order as on AROS for x86: the name pointer sits
// before type and priority.
#pragma once
#include <exec/types.h>

// AROS's order (ABI v1): type and priority before the name, so that the
// node has no hole in front of the name on any processor.
struct Node {
    Node* ln_Succ;
    Node* ln_Pred;
    UBYTE ln_Type;
    BYTE ln_Pri;
    char* ln_Name;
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
static_assert(!kTargetAbi || offsetof(Node, ln_Type) == 8);
static_assert(!kTargetAbi || offsetof(Node, ln_Pri) == 9);
static_assert(!kTargetAbi || offsetof(Node, ln_Name) == 12);
