// ReadArgs as a program meets it: the command line built from the argument
// vector, "?" with a line on standard input, errors through PrintFault.
#include <process.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::Describe;
using testsupport::RunOptions;

struct Case {
    std::vector<std::string> args;
    std::optional<std::string> input;  // standard input; none: /dev/null
    std::string expectedOut;
    int expectedCode;
    const char* faults = nullptr;  // HOSTED_FAULTS for the fault build
};

const std::string kPrompt = "NAME/A,COUNT/N,LOUD/S,REST/M: ";

TEST(ReadArgsProcess, ParsesTheCommandLineOrThePromptedLine) {
    const Case cases[] = {
        {{"bob", "3", "LOUD"}, {}, "NAME=bob\nCOUNT=3\nLOUD\n", 0},
        {{"loud", "count=-4", "bob", "x", "y"}, {}, "NAME=bob\nCOUNT=-4\nLOUD\nREST=x\nREST=y\n", 0},
        // Each argument stays one item, whatever it holds.
        {{"a \"b\" *c*n", "LOUD"}, {}, "NAME=a \"b\" *c*n\nLOUD\n", 0},
        {{"two\nlines", "5", ""}, {}, "NAME=two\nlines\nCOUNT=5\nREST=\n", 0},
        {{"x", "COUNT", "abc"}, {}, "probe: bad number\n", 10},
        {{"COUNT=1"}, {}, "probe: required argument missing\n", 10},
        {{"x", "COUNT"}, {}, "probe: value after keyword missing\n", 10},
        // "?" shows the template and reads the line from standard input.
        {{"?"}, "alice COUNT=7 x y\n", kPrompt + "NAME=alice\nCOUNT=7\nREST=x\nREST=y\n", 0},
        {{"?"}, "\"two words\" LOUD", kPrompt + "NAME=two words\nLOUD\n", 0},
        {{"?"}, "first\nsecond\n", kPrompt + "NAME=first\n", 0},
        {{"?"}, std::nullopt, kPrompt + "probe: required argument missing\n", 10},
        {{"?"}, "\"open\n", kPrompt + "probe: argument line invalid or too long\n", 10},
        // The words before a last "?" stay, and the typed line follows them.
        {{"bob", "?"}, "3 LOUD\n", kPrompt + "NAME=bob\nCOUNT=3\nLOUD\n", 0},
        {{"bob", "?"}, std::nullopt, kPrompt + "NAME=bob\n", 0},
        {{"?", "?"}, std::nullopt, kPrompt + "NAME=?\n", 0},
        // A typed line that asks again gets the template again.
        {{"?"}, "?\nbob\n", kPrompt + kPrompt + "NAME=bob\n", 0},
        {{"bob", "?"}, "COUNT=2 ?\nx y\n", kPrompt + kPrompt + "NAME=bob\nCOUNT=2\nREST=x\nREST=y\n", 0},
        // A "?" that is not an item of its own is a plain word.
        {{"bob?"}, {}, "NAME=bob?\n", 0},
        {{"bob ?"}, {}, "NAME=bob ?\n", 0},
        // The fault build can be told to make ReadArgs fail.
        {{"bob"}, {}, "probe: not enough memory available\n", 10, "ReadArgs"},
        {{"bob"}, {}, "NAME=bob\n", 0, "ReadArgs@2"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{c.faults ? READARGS_PROBE_FAULTS : READARGS_PROBE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.stdinText = c.input;
        if (c.faults != nullptr) {
            options.env.push_back(std::string("HOSTED_FAULTS=") + c.faults);
        }
        const testsupport::RunResult result = testsupport::Run(argv, options);
        EXPECT_TRUE(result.exitCode == c.expectedCode && result.out == c.expectedOut)
            << Describe(argv, result) << "\nexpected code " << c.expectedCode << ", output:\n"
            << c.expectedOut;
    }
}

TEST(ReadArgsProcess, WithoutStandardOutputNothingIsWritten) {
    RunOptions options;
    options.closeStdout = true;
    const std::vector<std::string> argv{READARGS_PROBE, "bob"};
    const testsupport::RunResult result = testsupport::Run(argv, options);
    EXPECT_EQ(result.exitCode, 3) << Describe(argv, result);
}

}  // namespace
