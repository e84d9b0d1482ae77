// exec list node, laid out as AROS's ABI v0 lays it out: on i386 the name
// comes before type and priority, on every other processor after them.
#pragma once
#include <exec/types.h>

// On i386 (ln_Name 8, ln_Type 12, ln_Pri 13, 16 bytes) the records of the
// programs have the byte layout that AROS i386 as installed gives them;
// AROS's ABI v1 puts type and priority first there too (ln_Type 8, ln_Pri
// 9, ln_Name 12). On x86_64 both lines put them first, so that no hole
// stands in front of the name.
struct Node {
    Node* ln_Succ;
    Node* ln_Pred;
#if defined(__i386__)
    char* ln_Name;
#endif
    UBYTE ln_Type;
    BYTE ln_Pri;
#if !defined(__i386__)
    char* ln_Name;
#endif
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
static_assert(kTargetAbi || offsetof(Node, ln_Type) == 2 * sizeof(void*));
static_assert(kTargetAbi || offsetof(Node, ln_Name) == 3 * sizeof(void*));
