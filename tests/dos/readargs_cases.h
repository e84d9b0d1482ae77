// The ReadArgs case table: a template, a command line and what dos
// ReadArgs yields for them, and the one way the yielded slots are shown.
// The hosted test runs every row through the hosted parser; an AROS
// program (tests/aros/readargs_aros.cpp) runs every row through the own
// ReadArgs of each AROS line, and the host-side comparison
// (readargs_aros_compare.cpp) holds its answers against the same rows. Header-only and free of the C++ library's
// allocating parts, so that the AROS compiler takes it as it is.
#pragma once
#include <exec/types.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "control/commands.h"
#include "logviewer/state.h"

namespace readargs_cases {

inline constexpr IPTR kDosTrue = static_cast<IPTR>(static_cast<SIPTR>(-1));

// ---- Templates and lines built from the control tool's command table ----

// The names of ControlCommands in table order, `Separator` between them,
// each with "/S" when `WithSwitch`, in lower case when `Lowercase`.
template <char Separator, bool WithSwitch, bool Lowercase>
struct CommandNames {
    static constexpr std::size_t Size() {
        std::size_t size = 0;
        for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
            size += std::string_view(row->Name).size() + (WithSwitch ? 3 : 1);
        return size;  // the last separator's place holds the zero byte
    }

    static constexpr std::array<char, Size()> Join() {
        std::array<char, Size()> text{};
        std::size_t at = 0;
        for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row) {
            if (at != 0) text[at++] = Separator;
            for (char c : std::string_view(row->Name))
                text[at++] = Lowercase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (WithSwitch) {
                text[at++] = '/';
                text[at++] = 'S';
            }
        }
        return text;
    }

    static constexpr std::array<char, Size()> kText = Join();
};

// "ID/S,VERSION/S,...,HELP/S", as InitializeArgs builds it.
inline constexpr const char* kTavish = CommandNames<',', true, false>::kText.data();
// Every switch, in lower case, and how the slots show them all set.
inline constexpr const char* kTavishAllLower = CommandNames<' ', false, true>::kText.data();
inline constexpr const char* kTavishAllShown = CommandNames<' ', false, false>::kText.data();
inline constexpr const char* kMurmel = LOGGER_TEMPLATE;

// ---- Showing the slots ----

// A bounded, zero-terminated text; what does not fit is dropped.
struct ShownText {
    static constexpr std::size_t kCapacity = 1024;
    char chars[kCapacity + 1] = {};
    std::size_t size = 0;

    void Add(char c) {
        if (size == kCapacity) return;
        chars[size++] = c;
        chars[size] = '\0';
    }
    void Add(std::string_view text) {
        for (char c : text) Add(c);
    }
    void AddNumber(long long value) {
        char digits[24];
        std::size_t count = 0;
        const bool negative = value < 0;
        unsigned long long magnitude =
            negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) Add('-');
        while (count > 0) Add(digits[--count]);
    }
    // `text` as it stands, except that a control character, a byte above
    // 126 and the backslash are written "\xHH", so that the shown text is
    // one line of plain characters.
    void AddEscaped(std::string_view text) {
        constexpr char kHex[] = "0123456789abcdef";
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte > 0x7e || c == '\\') {
                Add("\\x");
                Add(kHex[byte >> 4]);
                Add(kHex[byte & 0xf]);
            } else {
                Add(c);
            }
        }
    }
    std::string_view View() const { return {chars, size}; }
};

// What showing the slots needs of one template item.
struct ItemShape {
    std::string_view name;  // its first name
    bool isSwitch = false;  // /S or /T
    bool isNumber = false;  // /N
    bool isMultiple = false;  // /M
};

// The first `length` characters of `text`, at most all of them. Unlike
// substr it has no throwing path, which would need the C++ runtime that
// AROS programs are linked without.
constexpr std::string_view Head(std::string_view text, std::size_t length) {
    return {text.data(), length < text.size() ? length : text.size()};
}

// The shape of item `index` of the template, as its text spells it.
inline ItemShape ShapeOf(std::string_view argTemplate, std::size_t index) {
    for (; index > 0; --index) argTemplate.remove_prefix(argTemplate.find(',') + 1);
    const std::string_view item = Head(argTemplate, argTemplate.find(','));
    ItemShape shape;
    shape.name = Head(item, item.find_first_of("=/"));
    for (std::size_t slash = item.find('/'); slash != std::string_view::npos && slash + 1 < item.size();
         slash = item.find('/', slash + 1)) {
        switch (item[slash + 1] | 0x20) {
        case 's':
        case 't': shape.isSwitch = true; break;
        case 'n': shape.isNumber = true; break;
        case 'm': shape.isMultiple = true; break;
        default: break;
        }
    }
    return shape;
}

inline std::size_t ItemCount(std::string_view argTemplate) {
    std::size_t count = 1;
    for (char c : argTemplate) count += c == ',' ? 1 : 0;
    return count;
}

inline void ShowValue(const ItemShape& shape, IPTR value, ShownText& shown) {
    if (shape.isNumber) {
        shown.AddNumber(*reinterpret_cast<const LONG*>(value));
        return;
    }
    shown.Add('\'');
    shown.AddEscaped(reinterpret_cast<const char*>(value));
    shown.Add('\'');
}

// The slots that are set, in template order: "NAME" for a switch that is
// DOSTRUE ("NAME?5" for one that holds 5), "NAME=42", "NAME='text'",
// "NAME=['a','b']".
inline void ShowSlots(std::string_view argTemplate, const IPTR* slots, ShownText& shown) {
    const std::size_t items = ItemCount(argTemplate);
    for (std::size_t i = 0; i < items; ++i) {
        if (slots[i] == 0) continue;
        const ItemShape shape = ShapeOf(argTemplate, i);
        if (shown.size != 0) shown.Add(' ');
        shown.Add(shape.name);
        if (shape.isSwitch) {
            if (slots[i] != kDosTrue) {
                shown.Add('?');
                shown.AddNumber(static_cast<long long>(slots[i]));
            }
        } else if (shape.isMultiple) {
            shown.Add("=[");
            for (auto* entry = reinterpret_cast<const IPTR*>(slots[i]); *entry != 0; ++entry) {
                if (entry != reinterpret_cast<const IPTR*>(slots[i])) shown.Add(',');
                ShowValue(shape, *entry, shown);
            }
            shown.Add(']');
        } else {
            shown.Add('=');
            ShowValue(shape, slots[i], shown);
        }
    }
}

// What a failed ReadArgs shows: "error <IoErr code>".
inline void ShowError(LONG code, ShownText& shown) {
    shown.Add("error ");
    shown.AddNumber(code);
}

// ---- The table ----

// `expected` is the answer of AROS i386 as installed (ABI v0), where it is
// right; the hosted ReadArgs gives it. AROS's development line (ABI v1)
// answers some rows otherwise.
struct Case {
    const char* argTemplate;
    const char* line;      // without the line feed that ends it on AROS
    const char* expected;  // ShowSlots of the result, or ShowError's text
    // What the ReadArgs of ABI v0 answers instead, on a row where AROS is
    // wrong (the row's comment says why); null where it answers `expected`.
    const char* aros = nullptr;
    // What the ReadArgs of ABI v1 answers, on a row where it differs from
    // ABI v0's (`aros`, else `expected`); null where it does not.
    const char* v1 = nullptr;
    IPTR firstDefault = 0;  // slot 0 on entry; every other slot is 0
};

// Which line's ReadArgs answered.
enum class Line { V0, V1 };

// What the ReadArgs of `line` is known to answer for `row`.
constexpr const char* AnswerOf(const Case& row, Line line) {
    if (line == Line::V1 && row.v1 != nullptr) return row.v1;
    return row.aros != nullptr ? row.aros : row.expected;
}

// Each of /A, /M, /K, /N and /F, with a required item after the /M one.
inline constexpr const char* kMixed = "NAME/A,FILES/M,COUNT/K/N,DEST/A,CMD/K/F";

inline constexpr Case kCases[] = {
    // The control tool's switches.
    {kTavish, "", ""},
    {kTavish, "TIME", "TIME"},
    {kTavish, "  time\tstatus\n", "STATUS TIME"},
    {kTavish, "NUMBER ID", "ID NUMBER"},
    {kTavish, kTavishAllLower, kTavishAllShown},
    {kTavish, "TIM", "error 118"},
    {kTavish, "TIMES", "error 118"},
    {kTavish, "TIME foo", "error 118"},
    {kTavish, "\"TIME\"", "error 118"},
    // A keyword said again is a plain word, and no item takes one.
    {kTavish, "TIME TIME", "error 118"},
    {kTavish, "TiMe time", "error 118"},
    // "=" ends a word and goes with it, at the line's end too; a switch
    // takes no value. ABI v1 leaves a "=" that ends the line standing
    // alone, where no value may follow.
    {kTavish, "NUMBER=TIME", "TIME NUMBER"},
    {kTavish, "TIME= ZONE", "TIME ZONE"},
    {kTavish, "TIME=\nZONE", "TIME"},
    {kTavish, "TIME=", "TIME", nullptr, "error 114"},
    {kTavish, "ZONE TIME=", "TIME ZONE", nullptr, "error 114"},
    {kTavish, "ID=", "ID", nullptr, "error 114"},
    {kTavish, "TIME=1", "error 118"},
    // A "=" where no keyword's value can follow.
    {kTavish, "=", "error 114"},
    {kTavish, "=TIME", "error 114"},
    {kTavish, "TIME = ZONE", "error 114"},
    {kTavish, "TIME==", "error 114"},
    // A word that no item takes is reported once the whole line is read;
    // a stray "=" and a quote left open are reported where they stand.
    {kTavish, "BOGUS TIME", "error 118"},
    {kTavish, "BOGUS =", "error 114"},
    {kTavish, "= BOGUS", "error 114"},
    {kTavish, "\"STOP\" NUMBERS ZONE =", "error 114"},
    {kTavish, "BOGUS \"open", "error 120"},
    {kTavish, "TIME \"open\nBOGUS", "error 120"},
    // ";" where an item begins makes the rest a comment; inside a word it
    // is part of the word.
    {kTavish, "TIME ; ZONE", "TIME"},
    {kTavish, "TIME ;ZONE", "TIME"},
    {kTavish, "; TIME", ""},
    {kTavish, ";", ""},
    {kTavish, "TIME;ZONE", "error 118"},
    {kTavish, "\";\"", "error 118"},
    // A line feed ends the line.
    {kTavish, "TIME\nZONE", "TIME"},
    // A quote left open.
    {kTavish, "\"TIME", "error 120"},
    {kTavish, "TIME \"", "error 120"},

    // The log viewer's number and switches, by name and by alias.
    {kMurmel, "", ""},
    {kMurmel, "DEBUG 30", "D=30"},
    {kMurmel, "d=30", "D=30"},
    {kMurmel, "DEBUG = 30", "D=30"},
    {kMurmel, "Debug=\"40\"", "D=40"},
    {kMurmel, "D= -5", "D=-5"},
    {kMurmel, "D=-5", "D=-5"},
    {kMurmel, "D -5", "D=-5"},
    {kMurmel, "D=+5", "D=5"},
    {kMurmel, "DEBUG 2147483647", "D=2147483647"},
    {kMurmel, "DEBUG -2147483648", "D=-2147483648"},
    {kMurmel, "H moduleoff S", "M S H"},
    {kMurmel, "SEVERITYOFF m help d 90", "D=90 M S H"},
    {kMurmel, "DEBUG 20 ; DEBUG 30", "D=20"},
    {kMurmel, "DEBUG 20 DEBUG 30", "error 118"},
    {kMurmel, "D 20 debug=30", "error 118"},
    {kMurmel, "M M", "error 118"},
    {kMurmel, "30", "error 118"},
    {kMurmel, "H extra", "error 118"},
    {kMurmel, "DEBUG", "error 117"},
    {kMurmel, "DEBUG= ", "error 117"},
    {kMurmel, "DEBUG ; 30", "error 117"},
    // A keyword that ends in "=" at the line's end lacks its value; ABI
    // v1 leaves the item as it was. A "=" standing alone after the keyword
    // leaves it as it was on both lines.
    {kMurmel, "DEBUG=", "error 117", nullptr, ""},
    {kMurmel, "D=", "error 117", nullptr, ""},
    {kMurmel, "HELP D=", "error 117", nullptr, "H"},
    {kMurmel, "DEBUG =", ""},
    {kMurmel, "DEBUG = ; 30", ""},
    {kMurmel, "DEBUG x", "error 115"},
    {kMurmel, "DEBUG 3x", "error 115"},
    {kMurmel, "DEBUG -", "error 115"},
    {kMurmel, "DEBUG \" 5\"", "D=5"},
    {kMurmel, "DEBUG \"5 \"", "error 115"},
    // AROS takes a number beyond 32 bits modulo 2^32, so that a user's
    // level silently becomes another; dos calls it a bad number.
    {kMurmel, "DEBUG 2147483648", "error 115", "D=-2147483648"},
    {kMurmel, "DEBUG -2147483649", "error 115", "D=2147483647"},
    {kMurmel, "DEBUG 99999999999999999999", "error 115", "D=1661992959"},
    {kMurmel, "DEBUG = =", "error 114"},
    {kMurmel, "M = S", "error 114"},
    // An open quote as a keyword's value is its value missing; after a
    // "=" standing alone it is the line's fault.
    {kMurmel, "DEBUG \"20", "error 117"},
    {kMurmel, "DEBUG = \"20", "error 120"},
    // A word left over, before and after the failures reported at once.
    {kMurmel, "extra =", "error 114"},
    {kMurmel, "M = extra", "error 114"},
    {kMurmel, "extra \"20", "error 120"},
    {kMurmel, "\"20\nextra", "error 120"},
    {kMurmel, "extra DEBUG", "error 117"},
    {kMurmel, "extra DEBUG x", "error 118"},
    {kMurmel, "DEBUG x extra", "error 118"},
    {kMurmel, "DEBUG x H", "error 115"},

    // Positional items, required items and keywords.
    {"FROM/A,TO/A", "a b", "FROM='a' TO='b'"},
    {"FROM/A,TO/A", "TO b FROM a", "FROM='a' TO='b'"},
    {"FROM/A,TO/A", "to=b a", "FROM='a' TO='b'"},
    {"FROM/A,TO/A", "a", "error 116"},
    {"FROM/A,TO/A", "", "error 116"},
    {"FROM/A,TO/A", "a b c", "error 118"},
    {"FROM,TO", "FROM a FROM", "FROM='a' TO='FROM'"},
    {"NAME/K", "bob", "error 118"},
    {"NAME/K", "NAME bob", "NAME='bob'"},
    {"NAME/K", "NAME = bob", "NAME='bob'"},
    {"NAME/K", "NAME=", "error 117", nullptr, ""},
    {"NAME/K", "NAME==x", "NAME='x'"},
    {"NAME/K", "NAME = =x", "error 114"},
    {"NAME/K", "NAME ; bob", "error 117"},
    {"NAME/K,OTHER", "NAME a NAME", "NAME='a' OTHER='NAME'"},
    // The last required item left free decides: one that only its keyword
    // fills is a word missing (118), any other a required argument (116).
    {"NAME/A/K", "", "error 118"},
    {"X/A/S", "", "error 118"},
    {"X/A/K,Y/A", "", "error 116"},
    {"Y/A,X/A/K", "", "error 118"},
    // Numbers are read last.
    {"A/N,B/A", "x", "error 116"},
    {"NAME/K,QUIET/S", "NAME QUIET", "NAME='QUIET'"},
    {"COUNT/N", "12", "COUNT=12"},
    {"COUNT/N,NAME", "x", "error 115"},

    // Words end at "="; quoting: never a keyword, "*" escapes, "=" and ";"
    // inside.
    {"NAME,OTHER", "a=b", "NAME='a' OTHER='b'"},
    {"NAME", "NAME=a=b", "error 118"},
    {"NAME,OTHER", "a = b", "error 114"},
    {"NAME,OTHER", "a ; b", "NAME='a'"},
    {"NAME", "a;b", "NAME='a;b'"},
    {"NAME", "\"a=b\"", "NAME='a=b'"},
    {"NAME", "\";\"", "NAME=';'"},
    {"NAME", "\"a b\"", "NAME='a b'"},
    {"NAME", "\"x*Ny*E*\"*\"**z\"", "NAME='x\\x0ay\\x1b\"\"*z'"},
    {"NAME", "\"NAME\"", "NAME='NAME'"},
    {"NAME,OTHER", "\"\" b", "NAME='' OTHER='b'"},
    {"NAME,OTHER", "\"ab\"cd", "NAME='ab' OTHER='cd'"},
    {"NAME", "NAME \"a", "error 117"},
    {"NAME", "\"a", "error 120"},
    {"NAME", "\"a\nb\"", "error 120"},

    // Multiple values, and the required items after them that take their
    // last words.
    {"FILES/M", "a b c", "FILES=['a','b','c']"},
    {"FILES/M,DEST/A", "a b c", "FILES=['a','b'] DEST='c'"},
    {"FILES/M,DEST/A", "c", "DEST='c'"},
    {"FILES/M,DEST/A", "DEST c a b", "FILES=['a','b'] DEST='c'"},
    {"FILES/M/A,DEST/A", "a c", "FILES=['a'] DEST='c'"},
    {"FILES/M/A,DEST/A", "c", "error 116"},
    {"FILES/M/A", "", "error 116"},
    {"FROM/M,TO/A,ALSO/A", "a b c", "FROM=['a'] TO='b' ALSO='c'"},
    {"FROM/M,TO/A,ALSO/A", "b c", "TO='b' ALSO='c'"},
    {"FROM/M,TO/A,ALSO/A", "ALSO c a b", "FROM=['a'] TO='b' ALSO='c'"},
    {"FROM/M,TO/A,ALSO/A", "c", "error 116"},
    {"FROM/M,TO/A/N", "a 7", "FROM=['a'] TO=7"},
    {"FROM/M,TO/A/N", "a b", "error 115"},
    {"FROM/M,TO/A/K", "a b", "error 118"},
    {"FILES/M,ALL/S", "a ALL b", "FILES=['a','b'] ALL"},
    {"FILES/M,DEST/K", "FILES a b DEST c", "FILES=['a','b'] DEST='c'"},
    {"SIZES/M/N", "1 -2", "SIZES=[1,-2]"},
    {"SIZES/M/N", "1 x", "error 115"},
    {"SIZES/M/N,LAST/A", "1 2 x", "SIZES=[1,2] LAST='x'"},
    // The keyword of a /M item stays one.
    {"FILES/M", "FILES a FILES b", "FILES=['a','b']"},
    {"FILES/M", "FILES a FILES", "error 117"},

    // The first item as ReadItem reads it, then the rest of the line as it
    // stands.
    {"CMD/F", "echo \"hi there\"  x ", "CMD='echo \"hi there\"  x '"},
    {"CMD/F", "\"a b\" c", "CMD='a b c'"},
    {"CMD/F", "\"\"", "CMD=''"},
    {"CMD/F", "a=b", "CMD='a=b'"},
    {"CMD/F", "a\tb", "CMD='a\\x09b'"},
    {"CMD/F", "a  ", "CMD='a  '"},
    // AROS's ReadArgs drops the character that ends the first word when
    // it is the line's last; ABI v1 doubles the word instead unless that
    // character is a blank.
    {"CMD/F", "a=", "CMD='a='", "CMD='a'", "CMD='aa='"},
    {"CMD/F", "a\t", "CMD='a\\x09'", "CMD='a'", "CMD='aa\\x09'"},
    {"CMD/F", "a ", "CMD='a '", "CMD='a'"},
    {"CMD/F", "a ; b=c", "CMD='a ; b=c'"},
    {"CMD/F", "a\nb", "CMD='a'"},
    {"CMD/F", "; a", ""},
    {"NAME,REST/F", "a b  c", "NAME='a' REST='b  c'"},
    {"REST/F/K", "REST=a b", "REST='a b'"},
    {"REST/F/K", "REST = a b", "REST='a b'"},
    {"REST/F/K", "REST", "error 117"},
    {"REST/F/K", "REST ; a", "error 117"},
    {"REST/F/K", "REST=", "error 117", nullptr, ""},
    {"REST/F/K", "REST \"a", "error 117"},
    {"REST/F/K", "REST = \"a", "error 120"},

    // All of them together.
    {kMixed, "n a b d", "NAME='n' FILES=['a','b'] DEST='d'"},
    {kMixed, "n d", "NAME='n' DEST='d'"},
    {kMixed, "n \"a b\" d", "NAME='n' FILES=['a b'] DEST='d'"},
    {kMixed, "COUNT=3 n a d", "NAME='n' FILES=['a'] COUNT=3 DEST='d'"},
    {kMixed, "n d DEST e", "NAME='n' FILES=['d'] DEST='e'"},
    {kMixed, "n a d CMD echo x ; y", "NAME='n' FILES=['a'] DEST='d' CMD='echo x ; y'"},
    {kMixed, "n d COUNT 3 COUNT 4", "NAME='n' FILES=['d','COUNT'] COUNT=3 DEST='4'"},
    {kMixed, "n", "error 116"},
    {kMixed, "n d COUNT x", "error 115"},
    {kMixed, "n d COUNT", "error 117"},
    {kMixed, "n d =", "error 114"},
    {kMixed, "n d \"e", "error 120"},
    // A /M item takes every word: none is left over, and the failures
    // after the words are the ones reported.
    {kMixed, "n a b c d =", "error 114"},
    {kMixed, "n a b c d \"e", "error 120"},
    {kMixed, "n a b c COUNT", "error 117"},
    {kMixed, "COUNT 3 COUNT", "error 116"},

    // Toggles flip their default, once.
    {"VERBOSE/T", "VERBOSE", "VERBOSE"},
    {"VERBOSE/T", "VERBOSE", "", nullptr, nullptr, kDosTrue},
    {"VERBOSE/T", "", "VERBOSE", nullptr, nullptr, kDosTrue},
    {"VERBOSE/T", "verbose verbose", "error 118"},
    {"VERBOSE/T", "extra =", "error 114"},

    // Bad templates. AROS's ReadArgs does not check the template: it makes
    // an item without a name of "A,,B" and "=X", ignores a modifier it
    // does not know, and gives the values of a second /M item to the
    // first. A template is the program's own; dos calls it bad at once.
    {"A,,B", "", "error 114", ""},
    {"A/Q", "", "error 114", ""},
    {"A/", "", "error 114", ""},
    {"A/SK", "", "error 114", ""},
    {"=X", "", "error 114", ""},
    {"A=/S", "", "error 114", ""},
    {"A/M,B/M", "", "error 114", ""},
    {"A/M,B/M", "x B y", "error 114", "A=['x','y']"},
};

}  // namespace readargs_cases
