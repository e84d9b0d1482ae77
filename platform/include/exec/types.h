// Basic types of the hosted platform, sized as on AROS: BYTE/WORD/LONG are
// 8/16/32 bits whatever the host, IPTR is wide enough for an address.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = std::int8_t;
using UBYTE = std::uint8_t;
using WORD = std::int16_t;
using UWORD = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
// Integers as wide as an address: long, as on AROS, on every processor.
using IPTR = unsigned long;
using SIPTR = long;
using APTR = void*;
using CONST_APTR = const void*;
using STRPTR = char*;
using CONST_STRPTR = const char*;
using BPTR = APTR;

// The argument stream of VPrintf and its kin: an array of IPTR slots.
struct RAWARG_s;
using RAWARG = RAWARG_s*;

// The platform's truth value is 16 bits wide; TRUE is exactly 1.
using BOOL = WORD;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// True when addresses are 32 bits, as on the target. Record layouts that
// are fixed in bytes are asserted only then.
inline constexpr bool kTargetAbi = sizeof(void*) == 4;
