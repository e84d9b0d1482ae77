// dos constants: return codes, break signals and error codes.
#pragma once
#include <exec/types.h>

// Compile-time values that hold no state: the return codes rise with severity from 0 to 20, and
// the break masks fit Wait and SetSignal directly.
inline constexpr LONG RETURN_OK = 0;
inline constexpr LONG RETURN_WARN = 5;
inline constexpr LONG RETURN_ERROR = 10;
inline constexpr LONG RETURN_FAIL = 20;

// A bit number, not a mask: shifting 1 by 12 gives the mask 0x1000. Bits 12 to 15 lie below 16, so
// AllocSignal(-1) never picks them and FreeSignal ignores them.
inline constexpr ULONG SIGBREAKB_CTRL_C = 12;
inline constexpr ULONG SIGBREAKF_CTRL_C = 1UL << SIGBREAKB_CTRL_C;
inline constexpr ULONG SIGBREAKF_CTRL_D = 1UL << 13;
inline constexpr ULONG SIGBREAKF_CTRL_E = 1UL << 14;
inline constexpr ULONG SIGBREAKF_CTRL_F = 1UL << 15;

inline constexpr LONG ERROR_NO_FREE_STORE = 103;
inline constexpr LONG ERROR_BAD_TEMPLATE = 114;
inline constexpr LONG ERROR_BAD_NUMBER = 115;
inline constexpr LONG ERROR_REQUIRED_ARG_MISSING = 116;
inline constexpr LONG ERROR_KEY_NEEDS_ARG = 117;
inline constexpr LONG ERROR_TOO_MANY_ARGS = 118;
inline constexpr LONG ERROR_UNMATCHED_QUOTES = 119;
inline constexpr LONG ERROR_LINE_TOO_LONG = 120;
inline constexpr LONG ERROR_DISK_WRITE_PROTECTED = 214;
inline constexpr LONG ERROR_SEEK_ERROR = 219;
inline constexpr LONG ERROR_DISK_FULL = 221;
inline constexpr LONG ERROR_WRITE_PROTECTED = 223;
