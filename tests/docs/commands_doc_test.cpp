// The README and docs/protocol.md show Tavish's command table to users and
// daemon implementers; this test holds every copy there to ControlCommands,
// so that a command added to the table fails here until the documents say
// it too.
#include <commands.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "documents.h"
#include "expected.h"

namespace {

using e2e::TavishHelpText;
using e2e::TavishTemplate;
using testsupport::Cells;
using testsupport::ReadSourceFile;
using testsupport::Section;

struct Row {
    std::string name;
    std::string code;  // empty for a switch that is never sent
    std::string text;

    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name << " | " << row.code << " | " << row.text; }

// The table as the documents show it: every row, or the sendable ones.
std::vector<Row> TableRows(bool sendableOnly) {
    std::vector<Row> rows;
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row) {
        if (row->Sendable != 0)
            rows.push_back({row->Name, std::to_string(row->Code), row->Description});
        else if (!sendableOnly)
            rows.push_back({row->Name, "", ""});
    }
    return rows;
}

// The rows of the tables in `section` whose first cell is a command name,
// written as `quote`NAME`quote`; a local switch's text is left out, the
// documents explain it in words of their own.
std::vector<Row> DocumentedRows(const std::string& section, const std::string& quote) {
    std::vector<Row> rows;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        const auto cells = Cells(line);
        if (cells.size() < 3) continue;
        const std::string& first = cells[0];
        if (first.size() <= 2 * quote.size() || first.substr(0, quote.size()) != quote ||
            first.substr(first.size() - quote.size()) != quote)
            continue;
        const std::string name = first.substr(quote.size(), first.size() - 2 * quote.size());
        if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) continue;
        rows.push_back({name, cells[1], cells[1].empty() ? "" : cells[2]});
    }
    return rows;
}

const std::string& Readme() {
    static const std::string text = ReadSourceFile("README.md");
    return text;
}

TEST(CommandDocuments, ReadmeSwitchTableIsTheCommandTable) {
    const std::string section = Section(Readme(), "## Tavish, the control tool");
    ASSERT_FALSE(section.empty());
    EXPECT_EQ(DocumentedRows(section, "`"), TableRows(false));
}

TEST(CommandDocuments, ReadmeSynopsisTemplateAndHelpFollowTheTable) {
    const std::string section = Section(Readme(), "## Tavish, the control tool");
    ASSERT_FALSE(section.empty());
    // The synopsis: the first code block, one "[NAME]" per row.
    const auto start = section.find("```\nTavish ");
    ASSERT_NE(start, std::string::npos);
    std::istringstream synopsis(section.substr(start + 11, section.find("```", start + 4) - start - 11));
    std::string names;
    for (std::string word; synopsis >> word;) names += word;
    std::string expected;
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        expected += std::string("[") + row->Name + "]";
    EXPECT_EQ(names, expected);

    EXPECT_NE(section.find("`" + TavishTemplate() + "`"), std::string::npos) << "the template";
    // The help table, shown without its leading empty line.
    EXPECT_NE(section.find("`Tavish HELP` prints an empty line and then:\n\n```\n" + TavishHelpText().substr(1) + "```\n"),
              std::string::npos)
        << "the help table, expected:\n" << TavishHelpText();
}

TEST(CommandDocuments, ReadmeDemoShowsTheHelpAndTheTemplateTavishPrints) {
    EXPECT_NE(Readme().find("$ Tavish HELP\n" + TavishHelpText() + "[return code 0]\n"), std::string::npos)
        << "the demo's help, expected:\n" << TavishHelpText();
    EXPECT_NE(Readme().find("\n" + TavishTemplate() + ": "), std::string::npos) << "the demo's prompt";
}

TEST(CommandDocuments, ProtocolCommandCodesAreTheSendableRows) {
    const std::string section = Section(ReadSourceFile("docs/protocol.md"), "### Command codes");
    ASSERT_FALSE(section.empty());
    EXPECT_EQ(DocumentedRows(section, ""), TableRows(true));
    // The local switches are named with their codes below the table.
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row) {
        if (row->Sendable != 0) continue;
        const std::string mention = "\"" + std::string(row->Name) + "\" (" + std::to_string(row->Code) + ")";
        EXPECT_NE(section.find(mention), std::string::npos) << mention;
    }
}

}  // namespace
