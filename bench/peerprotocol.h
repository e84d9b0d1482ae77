// What the benchmark and its echo peers (bench-peer) agree on.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

#include "control/controlrequest.h"

namespace bench {

// The answer every echo peer writes into a request's text buffer: a time
// of day, as the daemon answers "TIME".
inline constexpr char kAnswerText[] = "Thu 12-Jun-2025 10:00:00";
inline constexpr LONG kAnswerNumber = 1749722400;

// A request on a socket: the record's 48 bytes (its pointers meaningless
// there) followed by the 128-byte text buffer, as one 176-byte message.
inline constexpr std::size_t kRequestBytes = 48;
inline constexpr std::size_t kSocketMessageBytes = kRequestBytes + CONTROL_RESULT_TEXT_SIZE;

inline void WriteAnswer(char* text, LONG& number, LONG& status) {
    std::memcpy(text, kAnswerText, sizeof kAnswerText);
    number = kAnswerNumber;
    status = 0;
}

// The flag two processes hand back and forth in a shared page: the
// benchmark writes odd values, the peer answers each with the next even
// one; kFlagQuit ends the peer.
inline constexpr std::uint32_t kFlagQuit = 0xffffffffu;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace bench
