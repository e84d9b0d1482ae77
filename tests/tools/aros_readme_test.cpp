// aros-readme as the release step uses it: the header that AROS archives
// carry, naming the line; the templates the programs themselves ask with;
// the archive of the other line named; a usage error for anything else.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "programs.h"
#include "version.h"

using namespace testsupport;

namespace {

// What tells the two lines apart in a readme: the Requires field has to name `library` and must
// not name `otherLibrary`, so a readme with the lines mixed up fails.
struct LineFacts {
    std::string line;
    std::string library;       // one of the line's C libraries
    std::string otherLibrary;  // one of the other line's
    std::string other;
};

const LineFacts kLines[] = {
    {"v0", "crt.library", "stdc.library", "v1"},
    {"v1", "stdc.library", "crt.library", "v0"},
};

std::string Readme(const std::string& line) {
    const std::vector<std::string> argv = {ArosReadmePath, "readme", line};
    const RunResult run = Run(argv);
    // An ASSERT needs a function that returns void, so a failed run is recorded here and the
    // caller goes on with whatever was printed.
    EXPECT_EQ(run.exitCode, 0) << Describe(argv, run);
    return run.out;
}

// The header: "Key: value" lines up to the first empty line.
std::vector<std::pair<std::string, std::string>> Header(const std::string& readme) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::istringstream lines(readme);
    for (std::string text; std::getline(lines, text) && !text.empty();) {
        // "Type: util/misc" has its colon at 4 and its value at 6, which gives {"Type",
        // "util/misc"}. A line without a colon becomes a key with an empty value; colon + 1 then
        // wraps to 0, and the position found is not used.
        const std::size_t colon = text.find(':');
        const std::size_t value = text.find_first_not_of(' ', colon + 1);
        fields.emplace_back(text.substr(0, colon), colon == std::string::npos ? "" : text.substr(value));
    }
    return fields;
}

// What the program writes before ": " when asked for its template with
// "?"; HELP typed, so that it ends by itself.
std::string AskedTemplate(const std::string& program) {
    RunOptions options;
    options.stdinText = "HELP\n";
    const RunResult run = Run({program, "?"}, options);
    EXPECT_EQ(run.exitCode, 0) << Describe({program, "?"}, run);
    // Without a ": " in the output, find gives npos and the whole output is returned.
    return run.out.substr(0, run.out.find(": "));
}

TEST(ArosReadme, HeaderIsTheOneArosArchivesCarryAndNamesTheLine) {
    for (const LineFacts& facts : kLines) {
        SCOPED_TRACE("line " + facts.line);
        const auto header = Header(Readme(facts.line));
        std::vector<std::string> keys;
        for (const auto& [key, value] : header) keys.push_back(key);
        // The order of the keys counts too. This has to be an ASSERT, because the checks below
        // index header[0] to header[5] and would read past the end of a shorter header.
        ASSERT_EQ(keys, (std::vector<std::string>{"Short", "Author", "Type", "Version", "Architecture", "Requires"}));
        const std::string& shortText = header[0].second;
        EXPECT_LE(shortText.size(), 40u) << shortText;
        EXPECT_TRUE(shortText.ends_with("ABI " + facts.line)) << shortText;
        EXPECT_FALSE(header[1].second.empty());
        EXPECT_EQ(header[2].second, "util/misc");
        EXPECT_EQ(header[3].second, CHRONAVEL_VERSION);
        EXPECT_EQ(header[4].second, "i386-aros");
        const std::string& required = header[5].second;
        EXPECT_NE(required.find("ABI " + facts.line), std::string::npos) << required;
        EXPECT_NE(required.find(facts.library), std::string::npos) << required;
        EXPECT_EQ(required.find(facts.otherLibrary), std::string::npos) << required;
    }
}

TEST(ArosReadme, TemplatesAreTheOnesTheProgramsAskWith) {
    const std::string readme = Readme("v0");
    for (const std::string& program : {TavishPath, MurmelPath}) {
        const std::string asked = AskedTemplate(program);
        // An empty template would make the search below look for a bare "Template: " line and say
        // nothing about the program.
        ASSERT_FALSE(asked.empty());
        // The line breaks on both sides make the whole line match, so a readme template with an
        // extra argument at its end fails.
        EXPECT_NE(readme.find("\nTemplate: " + asked + "\n"), std::string::npos) << program << ": " << asked;
    }
}

TEST(ArosReadme, NamesTheArchiveOfItsLineAndWarnsOfTheOther) {
    for (const LineFacts& facts : kLines) {
        SCOPED_TRACE("line " + facts.line);
        // Neighbouring literals are joined by the compiler, so CHRONAVEL_VERSION has to be a macro
        // for a string literal.
        const std::string archive = "Chronavel-" CHRONAVEL_VERSION "-aros-i386-" + facts.line;
        // Inside a TEST body a plain Run would find the member of gtest's Test class first, hence
        // the qualified name.
        const RunResult name = testsupport::Run({ArosReadmePath, "name", facts.line});
        EXPECT_EQ(name.exitCode, 0);
        EXPECT_EQ(name.out, archive + "\n");
        const std::string readme = Readme(facts.line);
        EXPECT_NE(readme.find("lha x " + archive + ".lha"), std::string::npos);
        // The v0 readme has to quote the message of a v0 program on a v1 system: built for v0,
        // found v1, install the archive ending in v1. The v1 readme has it the other way round.
        EXPECT_NE(readme.find("ends with return code 20:\n\n  Tavish: this program is built for AROS ABI " + facts.line +
                              " and this AROS is ABI " + facts.other + "; install the Chronavel-" CHRONAVEL_VERSION
                              "-aros-i386-" + facts.other + " archive\n"),
                  std::string::npos);
        // The quoted message names the other archive without ".lha", so this needs a separate
        // mention of the file.
        EXPECT_NE(readme.find("Chronavel-" CHRONAVEL_VERSION "-aros-i386-" + facts.other + ".lha"),
                  std::string::npos);
    }
}

TEST(ArosReadme, RejectsAnUnknownLineOrWord) {
    // In order: no word at all, a missing line, an unknown line, a line in the wrong case, an
    // unknown word and one word too many.
    const std::vector<std::vector<std::string>> calls = {
        {}, {"readme"}, {"readme", "v2"}, {"name", "V0"}, {"list", "v0"}, {"readme", "v0", "extra"},
    };
    for (const auto& words : calls) {
        std::vector<std::string> argv = {ArosReadmePath};
        argv.insert(argv.end(), words.begin(), words.end());
        const RunResult run = testsupport::Run(argv);
        EXPECT_EQ(run.exitCode, 2) << Describe(argv, run);
        // The usage text belongs on standard error alone, so a mistaken call redirected to a file
        // leaves nothing there that could pass for a readme.
        EXPECT_EQ(run.out, "") << Describe(argv, run);
        EXPECT_NE(run.err.find("usage: aros-readme"), std::string::npos) << Describe(argv, run);
    }
}

}  // namespace
