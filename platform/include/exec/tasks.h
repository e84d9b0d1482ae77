// exec tasks. On the hosted platform every process attached to the hosted
// machine is one task; its record lives in the machine's shared segment and
// its layout is the platform's own.
#pragma once
#include <exec/types.h>

struct Task;

// Signal bits 0 to 15 are the system's; AllocSignal hands out 16 to 31.
inline constexpr ULONG SIGF_ABORT = 1UL << 0;
inline constexpr ULONG SIGF_SINGLE = 1UL << 4;
