// The formatting rules of VPrintf and the texts of Fault.
#include "dos/format.h"

#include <proto/dos.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Makes the conversion explicit: a negative constant in a braced list of IPTR would be a narrowing
// error. Signed(-1) has every bit of the IPTR set.
constexpr IPTR Signed(SIPTR value) {
    return static_cast<IPTR>(value);
}

// What WriteFormatted writes, and checks that its result counts it.
std::string Format(const char* format, const std::vector<IPTR>& args) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    // An empty list is passed as a null pointer explicitly, because data() of an empty vector need
    // not be null; the "no argument array" row depends on it.
    const LONG written = hosted::dos::WriteFormatted(out, format, args.empty() ? nullptr : args.data());
    // The stream sets `text` and `size` when it is flushed or closed, so closing comes before
    // reading them. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    EXPECT_EQ(written, static_cast<LONG>(result.size())) << format;
    return result;
}

TEST(VPrintf, FormatsWithThePlatformRules) {
    static const char abc[] = "abc";
    static const char percent[] = "%ld%s";
    const auto text = [](const char* s) { return reinterpret_cast<IPTR>(s); };
    struct Case {
        const char* format;
        std::vector<IPTR> args;
        std::string expected;
    };
    // Expected values follow from the argument's low bits: %d keeps 16 of them, so 0x12345 becomes
    // 0x2345, which is 9029, and 0xFFFF becomes -1. With the width held at 65535, the one digit of
    // "1" leaves 65534 blanks before it.
    const Case cases[] = {
        {"plain text\n", {}, "plain text\n"},
        {"%ld", {Signed(-1)}, "-1"},
        {"%ld", {0xFFFFFFFFU}, "-1"},  // the low 32 bits, whatever IPTR's width
        {"%ld", {0x80000000U}, "-2147483648"},
        {"%ld", {2147483647}, "2147483647"},
        {"%lu", {0xFFFFFFFFU}, "4294967295"},
        {"%lx %lX", {0xDEADBEEFU, 0xDEADBEEFU}, "deadbeef DEADBEEF"},
        {"%d", {0x12345}, "9029"},  // 16 bits
        {"%d %u %x", {0xFFFF, 0xFFFF, 0x1ABCD}, "-1 65535 abcd"},
        {"[%5ld] [%-5ld] [%05ld] [%-05ld]", {42, 42, Signed(-42), 7}, "[   42] [42   ] [-0042] [7    ]"},
        {"[%2ld]", {12345}, "[12345]"},
        // A width or precision too long to count is held at 65535.
        {"%99999999999ld|", {1}, std::string(65534, ' ') + "1|"},
        {"[%.99999999999s]", {text(abc)}, "[abc]"},
        {"[%s] [%5s] [%-5s] [%05s]", {text(abc), text(abc), text(abc), text(abc)},
         "[abc] [  abc] [abc  ] [  abc]"},
        {"[%.2s] [%6.2s] [%.0s] [%.9s]", {text(abc), text(abc), text(abc), text(abc)},
         "[ab] [    ab] [] [abc]"},
        {"%s", {0}, "(null)"},
        {"%s", {text(percent)}, "%ld%s"},  // a text argument is never a format
        {"[%c] [%3c] [%-3c]", {'x', 'y', 'z'}, "[x] [  y] [z  ]"},
        {"100%% %ld", {5}, "100% 5"},
        {"%q %ld", {5}, "%q 5"},  // unknown: written as it stands, no argument used
        {"end %", {}, "end %"},
        {"%ld %s", {}, "0 (null)"},  // no argument array
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.format, c.args), c.expected) << "format \"" << c.format << '"';
    }
}

TEST(Fault, WritesHeaderAndMessage) {
    struct Case {
        LONG code;
        const char* header;
        std::string expected;
    };
    // A null header drops the ": " as well, while an empty one keeps it. Code 0 yields an empty
    // text and FALSE; a code without a message of its own yields "Error" and the number.
    const Case cases[] = {
        {103, "Tavish", "Tavish: not enough memory available"},
        {114, "Tavish", "Tavish: bad template"},
        {115, nullptr, "bad number"},
        {116, "", ": required argument missing"},
        {117, "x", "x: value after keyword missing"},
        {118, "/usr/bin/Tavish", "/usr/bin/Tavish: wrong number of arguments"},
        {119, "x", "x: unmatched quotes"},
        {120, "x", "x: argument line invalid or too long"},
        {0, "x", ""},
        {999, "x", "x: Error 999"},
        {-3, nullptr, "Error -3"},
    };
    for (const Case& c : cases) {
        char buffer[100];
        // The buffer is not initialized, so the comparison below relies on Fault terminating it
        // even for code 0.
        const BOOL written = Fault(c.code, c.header, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.expected) << c.code;
        EXPECT_EQ(written, c.expected.empty() ? FALSE : TRUE) << c.code;
    }

    // A short buffer gets what fits, terminated.
    char small[10] = "#########";
    // The size counts the zero byte: of 10 bytes, nine hold "Tavish: w" and the last ends it. A
    // shortened text still returns TRUE.
    EXPECT_EQ(Fault(118, "Tavish", small, 10), TRUE);
    EXPECT_STREQ(small, "Tavish: w");
    // One byte has room for the terminator alone, which still counts as success.
    EXPECT_EQ(Fault(118, "Tavish", small, 1), TRUE);
    EXPECT_STREQ(small, "");
    // With size 0 not even the terminator fits, and the result is FALSE.
    EXPECT_EQ(Fault(118, "Tavish", small, 0), FALSE);
}

}  // namespace
