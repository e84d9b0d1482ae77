// Memory requirement flags.
#pragma once
#include <exec/types.h>

// Flags combine by OR; MEMF_ANY is 0, so AND never detects it.
inline constexpr ULONG MEMF_ANY = 0;
inline constexpr ULONG MEMF_PUBLIC = 1UL << 0;
inline constexpr ULONG MEMF_CLEAR = 1UL << 16;
