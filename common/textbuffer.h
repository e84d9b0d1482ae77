// Text buffer helpers on zero-terminated byte strings. None allocates and
// none knows the size of the buffer it writes to: the caller provides room
// for everything written, the terminating zero byte included.
#pragma once
#include <cstdint>

// Copies `source` to `dest` onward and writes a zero byte after it.
// Returns the address of that zero byte: the next write position.
char* AppendText(char* dest, const char* source);

// Writes `count` copies of `c` from `dest` onward, then a zero byte.
// Returns the address of that zero byte. A count of 0 or less writes only
// the zero byte.
char* AppendChar(char* dest, char c, std::int32_t count);

// Overwrites trailing spaces, tabs, carriage returns and line feeds with
// zero bytes. Returns the number of characters left.
std::int32_t TrimRight(char* text);

// First (StrChr) or last (StrRChr) of the first `count` bytes, at least one,
// that equals `c`; zero bytes do not end the search. Null for a null
// pointer or when none matches.
const char* StrChr(const char* bytes, char c, std::int32_t count);
const char* StrRChr(const char* bytes, char c, std::int32_t count);

// Byte-wise prefix and suffix tests; false when either pointer is null.
// The results are one byte: 1 true, 0 false.
bool StartsWith(const char* text, const char* prefix);
bool EndsWith(const char* text, const char* suffix);
