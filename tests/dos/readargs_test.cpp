// ReadArgs's template semantics, as one table of command lines.
#include "dos/readargs_parse.h"

#include <dos/dos.h>
#include <proto/dos.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hosted::dos::ArgStorage;
using hosted::dos::ParseArguments;
using hosted::dos::ParseTemplate;
using hosted::dos::TemplateItem;

constexpr const char* kTavish =
    "ID/S,VERSION/S,STATUS/S,TIME/S,ZONE/S,LAST/S,NEXT/S,SHOW/S,HIDE/S,LOG/S,NOLOG/S,START/S,"
    "STOP/S,RTC/S,NORTC/S,RELOAD/S,RESTART/S,SHUTDOWN/S,NUMBER/S,HELP/S";
constexpr const char* kMurmel = "D=DEBUG/K/N,M=MODULEOFF/S,S=SEVERITYOFF/S,H=HELP/S";
constexpr IPTR kDosTrue = static_cast<IPTR>(static_cast<SIPTR>(-1));

std::string ShowValue(const TemplateItem& item, IPTR value) {
    if (item.isNumber) {
        return std::to_string(*reinterpret_cast<const LONG*>(value));
    }
    return "'" + std::string(reinterpret_cast<const char*>(value)) + "'";
}

// The slots that are set, in template order: "NAME" for a switch that is
// DOSTRUE, "NAME=42", "NAME='text'", "NAME=['a','b']".
std::string ShowSlots(const char* argTemplate, const std::vector<IPTR>& slots) {
    std::vector<TemplateItem> items;
    EXPECT_EQ(ParseTemplate(argTemplate, items), 0);
    std::string shown;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TemplateItem& item = items[i];
        if (slots[i] == 0) {
            continue;
        }
        shown += shown.empty() ? "" : " ";
        shown += item.names.front();
        if (item.isSwitch || item.isToggle) {
            shown += slots[i] == kDosTrue ? "" : "?" + std::to_string(slots[i]);
        } else if (item.isMultiple) {
            shown += "=[";
            for (auto* entry = reinterpret_cast<const IPTR*>(slots[i]); *entry != 0; ++entry) {
                shown += (entry == reinterpret_cast<const IPTR*>(slots[i]) ? "" : ",") + ShowValue(item, *entry);
            }
            shown += "]";
        } else {
            shown += "=" + ShowValue(item, slots[i]);
        }
    }
    return shown;
}

struct Case {
    const char* argTemplate;
    const char* line;
    const char* expected;  // ShowSlots of the result, or "error <code>"
    IPTR firstDefault = 0; // slot 0 on entry
};

// Each of /A, /M, /K, /N and /F, with a required item after the /M one.
constexpr const char* kMixed = "NAME/A,FILES/M,COUNT/K/N,DEST/A,CMD/K/F";

const Case Cases[] = {
    // The control tool's switches.
    {kTavish, "", ""},
    {kTavish, "TIME", "TIME"},
    {kTavish, "  time\tstatus\n", "STATUS TIME"},
    {kTavish, "NUMBER ID", "ID NUMBER"},
    {kTavish,
     "id version status time zone last next show hide log nolog start stop rtc nortc reload "
     "restart shutdown number help",
     "ID VERSION STATUS TIME ZONE LAST NEXT SHOW HIDE LOG NOLOG START STOP RTC NORTC RELOAD "
     "RESTART SHUTDOWN NUMBER HELP"},
    {kTavish, "TIM", "error 118"},
    {kTavish, "TIMES", "error 118"},
    {kTavish, "TIME foo", "error 118"},
    {kTavish, "\"TIME\"", "error 118"},
    // A keyword said again is a plain word, and no item takes one.
    {kTavish, "TIME TIME", "error 118"},
    {kTavish, "TiMe time", "error 118"},
    // "=" ends a word and goes with it; a switch takes no value.
    {kTavish, "TIME=", "TIME"},
    {kTavish, "NUMBER=TIME", "TIME NUMBER"},
    {kTavish, "TIME=1", "error 118"},
    // A "=" where no keyword's value can follow.
    {kTavish, "=", "error 114"},
    {kTavish, "=TIME", "error 114"},
    {kTavish, "TIME = ZONE", "error 114"},
    {kTavish, "TIME==", "error 114"},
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
    {kMurmel, "DEBUG=", "error 117"},
    {kMurmel, "D=", "error 117"},
    {kMurmel, "DEBUG =", "error 117"},
    {kMurmel, "DEBUG ; 30", "error 117"},
    {kMurmel, "DEBUG x", "error 115"},
    {kMurmel, "DEBUG 3x", "error 115"},
    {kMurmel, "DEBUG -", "error 115"},
    {kMurmel, "DEBUG 2147483648", "error 115"},
    {kMurmel, "DEBUG 99999999999999999999", "error 115"},
    {kMurmel, "DEBUG = =", "error 114"},
    {kMurmel, "M = S", "error 114"},
    {kMurmel, "DEBUG \"20", "error 120"},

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
    {"NAME/K", "NAME=", "error 117"},
    {"NAME/K", "NAME ; bob", "error 117"},
    {"NAME/K,OTHER", "NAME a NAME", "NAME='a' OTHER='NAME'"},
    {"NAME/A/K", "", "error 116"},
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
    {"NAME", "\"x*Ny*E*\"*\"**z\"", "NAME='x\ny\x1b\"\"*z'"},
    {"NAME", "\"NAME\"", "NAME='NAME'"},
    {"NAME,OTHER", "\"\" b", "NAME='' OTHER='b'"},
    {"NAME,OTHER", "\"ab\"cd", "NAME='ab' OTHER='cd'"},
    {"NAME", "NAME \"a", "error 120"},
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
    {"FROM/M,TO/A/K", "a b", "error 116"},
    {"FILES/M,ALL/S", "a ALL b", "FILES=['a','b'] ALL"},
    {"FILES/M,DEST/K", "FILES a b DEST c", "FILES=['a','b'] DEST='c'"},
    {"SIZES/M/N", "1 -2", "SIZES=[1,-2]"},
    {"SIZES/M/N", "1 x", "error 115"},

    // Rest of the line, as it stands.
    {"CMD/F", "echo \"hi there\"  x ", "CMD='echo \"hi there\"  x'"},
    {"CMD/F", "a ; b=c", "CMD='a ; b=c'"},
    {"CMD/F", "a\nb", "CMD='a'"},
    {"CMD/F", "; a", ""},
    {"NAME,REST/F", "a b  c", "NAME='a' REST='b  c'"},
    {"REST/F/K", "REST=a b", "REST='a b'"},
    {"REST/F/K", "REST = a b", "REST='a b'"},
    {"REST/F/K", "REST", "error 117"},
    {"REST/F/K", "REST ; a", "error 117"},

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

    // Toggles flip their default, once.
    {"VERBOSE/T", "VERBOSE", "VERBOSE"},
    {"VERBOSE/T", "VERBOSE", "", kDosTrue},
    {"VERBOSE/T", "", "VERBOSE", kDosTrue},
    {"VERBOSE/T", "verbose verbose", "error 118"},

    // Bad templates.
    {"A,,B", "", "error 114"},
    {"A/Q", "", "error 114"},
    {"A/", "", "error 114"},
    {"A/SK", "", "error 114"},
    {"=X", "", "error 114"},
    {"A=/S", "", "error 114"},
    {"A/M,B/M", "", "error 114"},
};

TEST(ReadArgs, ParsesCommandLinesAgainstTemplates) {
    for (const Case& c : Cases) {
        std::vector<TemplateItem> items;
        std::vector<IPTR> slots;
        if (ParseTemplate(c.argTemplate, items) == 0) {
            slots.assign(items.size(), 0);
            slots.at(0) = c.firstDefault;
        }
        ArgStorage storage;
        const LONG error = ParseArguments(c.argTemplate, c.line, slots, storage);
        const std::string result =
            error != 0 ? "error " + std::to_string(error) : ShowSlots(c.argTemplate, slots);
        EXPECT_EQ(result, c.expected) << "template \"" << c.argTemplate << "\", line \"" << c.line << '"';
    }
}

TEST(ReadArgs, FindArgFindsNamesAndAliasesWhole) {
    struct FindCase {
        const char* argTemplate;
        const char* keyword;
        LONG expected;
    };
    constexpr FindCase cases[] = {
        {kTavish, "ID", 0},       {kTavish, "time", 3},    {kTavish, "NUMBER", 18},
        {kTavish, "Help", 19},    {kTavish, "TIM", -1},    {kTavish, "", -1},
        {kMurmel, "D", 0},        {kMurmel, "debug", 0},   {kMurmel, "m", 1},
        {kMurmel, "SEVERITYOFF", 2}, {kMurmel, "DEBUG/K", -1}, {"A/Q,B", "B", -1},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(FindArg(c.argTemplate, c.keyword), c.expected)
            << "FindArg(\"" << c.argTemplate << "\", \"" << c.keyword << "\")";
    }
}

}  // namespace
