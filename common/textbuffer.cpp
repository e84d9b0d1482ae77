// Text buffer helpers: single passes over zero-terminated byte strings,
// no allocation and no calls into the C library.
#include "textbuffer.h"

// The header promises one-byte results, so a platform with a wider bool must fail to compile.
static_assert(sizeof(bool) == 1, "StartsWith and EndsWith answer in one byte");

namespace {
std::int32_t CountChars(const char* text) {
    std::int32_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}
}  // namespace

char* AppendText(char* dest, const char* source) {
    while (*source != '\0') {
        *dest++ = *source++;
    }
    *dest = '\0';
    // dest now stands on the zero byte, so passing it to the next append overwrites that byte and
    // joins the texts. An empty source still leaves a terminated string.
    return dest;
}

char* AppendChar(char* dest, char c, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        *dest++ = c;
    }
    *dest = '\0';
    return dest;
}

namespace {
bool IsTrailingBlank(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}
}  // namespace

std::int32_t TrimRight(char* text) {
    std::int32_t length = CountChars(text);
    // The walk stops at the first character; nothing before it is touched.
    while (length > 0 && IsTrailingBlank(text[length - 1])) {
        // For "ab \n" this clears index 3, then index 2, and 2 is returned. A text of blanks alone
        // ends at length 0.
        text[--length] = '\0';
    }
    return length;
}

namespace {
// At least one byte is examined, whatever the count says.
std::int32_t SearchRange(std::int32_t count) {
    return count < 1 ? 1 : count;
}
}  // namespace

const char* StrChr(const char* bytes, char c, std::int32_t count) {
    if (bytes == nullptr) {
        return nullptr;
    }
    const std::int32_t range = SearchRange(count);
    for (std::int32_t i = 0; i < range; ++i) {
        // The zero byte is compared like any other value, so a caller can search for the
        // terminator itself within a bounded buffer.
        if (bytes[i] == c) {
            return bytes + i;
        }
    }
    return nullptr;
}

const char* StrRChr(const char* bytes, char c, std::int32_t count) {
    if (bytes == nullptr) {
        return nullptr;
    }
    const char* last = nullptr;
    const std::int32_t range = SearchRange(count);
    // The scan runs forward through the full range, and each later match replaces the earlier one.
    for (std::int32_t i = 0; i < range; ++i) {
        if (bytes[i] == c) {
            last = bytes + i;
        }
    }
    return last;
}

bool StartsWith(const char* text, const char* prefix) {
    if (text == nullptr || prefix == nullptr) {
        return false;
    }
    // If text ends first, its zero byte differs from the prefix character and stops the loop, so
    // nothing past it is read. An empty prefix matches.
    while (*prefix != '\0' && *text == *prefix) {
        ++text;
        ++prefix;
    }
    return *prefix == '\0';
}

bool EndsWith(const char* text, const char* suffix) {
    if (text == nullptr || suffix == nullptr) {
        return false;
    }
    const std::int32_t textLength = CountChars(text);
    const std::int32_t suffixLength = CountChars(suffix);
    // Without this test, the backward walk below would index before the start of text.
    if (suffixLength > textLength) {
        return false;
    }
    for (std::int32_t i = 1; i <= suffixLength; ++i) {
        if (text[textLength - i] != suffix[suffixLength - i]) {
            return false;
        }
    }
    return true;
}
