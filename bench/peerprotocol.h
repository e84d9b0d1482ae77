// What the benchmark and its echo peers (bench-peer) agree on.
#pragma once
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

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

// The page that a benchmark shares with a flag or hand-over peer, on the
// peer's descriptor 3.
inline constexpr std::size_t kSharedPageBytes = 4096;

// The flag two processes hand back and forth in a shared page: the
// benchmark writes odd values, the peer answers each with the next even
// one; kFlagQuit ends the peer.
inline constexpr std::uint32_t kFlagQuit = 0xffffffffu;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// The least that a hand-over shaped as the exec exchange moves, in one
// shared page: a request record and its text buffer, and a mailbox per
// side whose signal word and head (the offset of the message it holds)
// share one cache line. The sender zeroes the record and the buffer, as a
// zeroing pool gives them, fills in the command, sets the daemon's head and
// then its signal; the peer takes the message, writes the answer and hands
// it back the same way. No lock, no journal, no record of who holds the
// message and no check of a peer that dies: a reference for the idle
// round trip, not a way to send. A signal of kFlagQuit ends the peer.
struct alignas(64) HandOverBox {
    std::uint32_t signal;
    std::uint32_t head;
};
struct HandOverPage {
    HandOverBox daemon;
    HandOverBox sender;
    alignas(64) ControlRequest request;  // its pointers unused
    alignas(64) char text[CONTROL_RESULT_TEXT_SIZE];
};
static_assert(sizeof(HandOverPage) <= kSharedPageBytes);
inline constexpr std::uint32_t kHandOverRequest = offsetof(HandOverPage, request);

// Not FUTEX_PRIVATE: the two sides are different processes.
inline long Futex(std::uint32_t* word, int operation, std::uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

// Reads or writes all `size` bytes on a stream socket; false on its end or
// an error.
inline bool TransferAll(int fd, bool reading, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = reading ? read(fd, buffer + done, size - done) : write(fd, buffer + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace bench
