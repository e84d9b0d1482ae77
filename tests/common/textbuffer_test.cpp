/*
 * Checks the string helpers on small fixed inputs: appending, trimming, bounded searching and
 * comparing the start or end of a text. The append and trim tests work in arrays prefilled with
 * '#', so a write outside the expected range shows up as a changed guard byte. The search and
 * comparison tests are driven by tables, where a flag in each row picks which of two mirrored
 * functions is called. Each test builds its own data, so they can run in any order.
 */
#include <textbuffer.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

TEST(TextBuffer, AppendsAtTheWritePositionAndReturnsTheNewEnd) {
    std::array<char, 16> buffer;
    buffer.fill('#');

    char* end = AppendText(buffer.data(), "ab");
    EXPECT_EQ(end, buffer.data() + 2);
    // The end returned by the first append is the next write position: offset 2 plus three dashes
    // gives offset 5, where the new terminator overwrites nothing but filler.
    end = AppendChar(end, '-', 3);
    EXPECT_EQ(end, buffer.data() + 5);
    EXPECT_STREQ(buffer.data(), "ab---");
    EXPECT_EQ(buffer[6], '#') << "wrote past the terminator";

    // Nothing to append: only the zero byte, at the write position.
    for (std::int32_t count : {0, -4}) {
        // Refilled on each pass, so that the zero byte left by the previous count cannot satisfy
        // the check.
        buffer.fill('#');
        EXPECT_EQ(AppendChar(buffer.data() + 1, 'x', count), buffer.data() + 1) << count;
        EXPECT_EQ(buffer[1], '\0');
        EXPECT_EQ(buffer[2], '#');
    }
    buffer.fill('#');
    EXPECT_EQ(AppendText(buffer.data() + 1, ""), buffer.data() + 1);
    EXPECT_EQ(buffer[1], '\0');
    EXPECT_EQ(buffer[2], '#');
}

TEST(TextBuffer, TrimRightClearsOnlyTheTrailingBlanks) {
    struct Case {
        const char* text;
        const char* kept;
        std::int32_t result;
    };
    // Vertical tab and form feed count as text: "a\f\n" loses only its line feed and gives 2. The
    // \x80 row covers a byte that is negative where char is signed.
    constexpr Case cases[] = {
        {"ab \t\r\n", "ab", 2},
        {"", "", 0},
        {"   ", "", 0},
        {" a b ", " a b", 4},
        {"a\v", "a\v", 2},
        {"a\f\n", "a\f", 2},
        {"\x80 ", "\x80", 1},
        {"x", "x", 1},
    };
    for (const Case& c : cases) {
        // A guard byte in front of the text and after its terminator.
        std::array<char, 16> buffer;
        buffer.fill('#');
        const std::size_t length = std::strlen(c.text);
        std::memcpy(buffer.data() + 1, c.text, length + 1);

        EXPECT_EQ(TrimRight(buffer.data() + 1), c.result) << '"' << c.text << '"';
        EXPECT_STREQ(buffer.data() + 1, c.kept) << '"' << c.text << '"';
        EXPECT_EQ(buffer[0], '#') << "touched the byte in front of \"" << c.text << '"';
        // Every trimmed byte must be zero, not just the first: "ab \t\r\n" keeps 2 of 6 bytes, so
        // offsets 2 to 6 are checked, the old terminator included.
        for (std::size_t i = std::strlen(c.kept); i <= length; ++i) {
            EXPECT_EQ(buffer[1 + i], '\0') << "byte " << i << " of \"" << c.text << '"';
        }
        EXPECT_EQ(buffer[length + 2], '#');
    }
}

TEST(TextBuffer, StrChrAndStrRChrSearchABoundedRangeOfAtLeastOneByte) {
    struct Case {
        const char* bytes;
        char c;
        std::int32_t count;
        bool last;           // StrRChr instead of StrChr
        int expectedOffset;  // -1: null
    };
    // A count below one still examines the first byte, so 'a' is found with count 0 but 'b' is
    // not. The terminator can be found too, once the count reaches it.
    constexpr Case cases[] = {
        {"abc", 'a', 0, false, 0},
        {"abc", 'b', 0, false, -1},
        {"abc", 'b', -3, false, -1},
        {"abc", 'c', 2, false, -1},
        {"abc", 'c', 3, false, 2},
        {"abc", '\0', 4, false, 3},
        {"abab", 'b', 4, false, 1},
        {"abcab", 'a', 5, true, 3},
        {"abcab", 'a', 0, true, 0},
        {"abcab", 'b', 1, true, -1},
        {"abcab", 'x', 5, true, -1},
        {"abc", '\0', 4, true, 3},
        {nullptr, 'a', 5, false, -1},
        {nullptr, 'a', 5, true, -1},
    };
    for (const Case& c : cases) {
        const char* found = c.last ? StrRChr(c.bytes, c.c, c.count) : StrChr(c.bytes, c.c, c.count);
        // Null is mapped to -1 before the subtraction, which is only valid for a pointer into the
        // searched bytes.
        const int offset = found == nullptr ? -1 : static_cast<int>(found - c.bytes);
        EXPECT_EQ(offset, c.expectedOffset)
            << (c.last ? "StrRChr(\"" : "StrChr(\"") << (c.bytes ? c.bytes : "(null)") << "\", '"
            << c.c << "', " << c.count << ")";
    }
    // Zero bytes inside the range do not end the search.
    constexpr char embedded[] = {'a', '\0', 'b', '\0', 'b'};
    EXPECT_EQ(StrChr(embedded, 'b', 5), embedded + 2);
    EXPECT_EQ(StrRChr(embedded, 'b', 5), embedded + 4);
}

TEST(TextBuffer, StartsWithAndEndsWithCompareBytes) {
    struct Case {
        const char* text;
        const char* affix;
        bool suffix;  // EndsWith instead of StartsWith
        bool expected;
    };
    // A null on either side gives false, whereas an empty affix matches any non-null text, even an
    // empty one. "zbc" against "abc" differs only in its first byte, so a suffix check that
    // stopped early would fail here.
    constexpr Case cases[] = {
        {"abc", "ab", false, true},
        {"ab", "abc", false, false},
        {"abc", "", false, true},
        {"", "", false, true},
        {"abc", "Xb", false, false},
        {"abc", "AB", false, false},
        {nullptr, "a", false, false},
        {"abc", nullptr, false, false},
        {"abc", "bc", true, true},
        {"abc", "abc", true, true},
        {"abc", "Xc", true, false},
        {"abc", "x", true, false},
        {"abc", "zbc", true, false},
        {"abc", "", true, true},
        {"", "", true, true},
        {"ab", "abc", true, false},
        {nullptr, "a", true, false},
        {"abc", nullptr, true, false},
    };
    for (const Case& c : cases) {
        const bool result = c.suffix ? EndsWith(c.text, c.affix) : StartsWith(c.text, c.affix);
        EXPECT_EQ(result, c.expected)
            << (c.suffix ? "EndsWith(" : "StartsWith(") << (c.text ? c.text : "(null)") << ", "
            << (c.affix ? c.affix : "(null)") << ")";
    }
}

}  // namespace
