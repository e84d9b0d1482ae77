// ReadArgs's template semantics, as the one table of command lines that
// AROS's own ReadArgs is held against as well.
#include "dos/readargs_parse.h"
#include "readargs_cases.h"

#include <dos/dos.h>
#include <proto/dos.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using hosted::dos::ArgStorage;
using hosted::dos::ParseArguments;
using hosted::dos::ParseTemplate;
using hosted::dos::TemplateItem;
using readargs_cases::kMurmel;
using readargs_cases::kTavish;
using readargs_cases::ShownText;

// Both outcomes, an error or the filled slots, are written into the same text, so one comparison
// per row covers failures and results alike.
TEST(ReadArgs, ParsesCommandLinesAgainstTemplates) {
    for (const readargs_cases::Case& c : readargs_cases::kCases) {
        std::vector<TemplateItem> items;
        std::vector<IPTR> slots;
        // A template that fails to parse leaves the slots empty, and ParseArguments still runs, so
        // its error is what gets compared. Otherwise there is one zeroed slot per item, and the
        // first is preloaded with the row's default.
        if (ParseTemplate(c.argTemplate, items) == 0) {
            slots.assign(items.size(), 0);
            slots.at(0) = c.firstDefault;
        }
        // Lives until the end of the row, past ShowSlots, since slots can hold addresses.
        ArgStorage storage;
        ShownText shown;
        if (const LONG error = ParseArguments(c.argTemplate, c.line, slots, storage); error != 0) {
            readargs_cases::ShowError(error, shown);
        } else {
            readargs_cases::ShowSlots(c.argTemplate, slots.data(), shown);
        }
        EXPECT_EQ(shown.View(), c.expected)
            << "template \"" << c.argTemplate << "\", line \"" << c.line << '"';
    }
}

// The row number doubles as the expected index, so kTavish and ControlCommands must keep the same
// order.
TEST(ReadArgs, FindArgFindsNamesAndAliasesWhole) {
    // Every switch of the control tool at its row of the command table, in
    // any case.
    for (LONG row = 0; ControlCommands[row].Name != nullptr; ++row) {
        std::string lower = ControlCommands[row].Name;
        for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        EXPECT_EQ(FindArg(kTavish, ControlCommands[row].Name), row) << ControlCommands[row].Name;
        EXPECT_EQ(FindArg(kTavish, lower.c_str()), row) << lower;
    }
    struct FindCase {
        const char* argTemplate;
        const char* keyword;
        LONG expected;
    };
    // A name and its alias share an index: "D" and "debug" both give 0. A prefix such as "TIM" or
    // a keyword with its modifier gives -1. In the last row B stands second, yet -1 is expected,
    // not 1.
    constexpr FindCase cases[] = {
        {kTavish, "TIM", -1},     {kTavish, "", -1},           {kMurmel, "D", 0},
        {kMurmel, "debug", 0},    {kMurmel, "m", 1},           {kMurmel, "SEVERITYOFF", 2},
        {kMurmel, "DEBUG/K", -1}, {"A/Q,B", "B", -1},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(FindArg(c.argTemplate, c.keyword), c.expected)
            << "FindArg(\"" << c.argTemplate << "\", \"" << c.keyword << "\")";
    }
}

}  // namespace
