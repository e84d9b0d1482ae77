// The end-to-end table on the hosted machine: each case runs the real
// program against horalux-standin, as separate processes, and compares its
// standard output (times of day masked) and return code exactly.
#include <gtest/gtest.h>
#include <logrecord.h>
#include <signal.h>

#include <memory>
#include <ostream>

#include "cases.h"
#include "expected.h"
#include "machine.h"
#include "process.h"
#include "programs.h"

namespace e2e {

// Cases show by name in test listings and failures.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace e2e

namespace {

using namespace testsupport;
using e2e::Case;
using e2e::Program;

std::vector<std::string> Command(const std::string& first, std::string_view words, char separator) {
    std::vector<std::string> argv{first};
    for (auto& word : e2e::Words(words, separator)) argv.push_back(std::move(word));
    return argv;
}

// What a case's run gave, and the story of it for a failure's message.
struct Outcome {
    RunResult program;
    std::string context;
};

// Tavish, with the stand-in running for the whole run when the case asks
// for one.
Outcome RunTavish(const Case& c) {
    TempDir dir;
    std::unique_ptr<Process> standin;
    std::string context;
    if (c.daemon) {
        auto argv = Command(StandinPath, c.standin, '|');
        argv.insert(argv.begin() + 1, {"--ready", dir.Path("ready")});
        standin = std::make_unique<Process>(argv);
        if (!WaitForFile(*standin, dir.Path("ready"))) context += "the stand-in never became ready\n";
    }
    const auto argv = Command(TavishPath, c.args, ' ');
    RunOptions options;
    if (!c.input.empty()) options.stdinText = std::string(c.input);
    Outcome outcome{Run(argv, options), {}};
    outcome.context = context + Describe(argv, outcome.program);
    if (standin) {
        standin->SendSignal(SIGTERM);
        const RunResult stopped = standin->Wait(10s);
        outcome.context += Describe(standin->Argv(), stopped);
    }
    return outcome;
}

// Murmel: until Ctrl-C, pressed once the stand-in has posted the records
// and had them back; or by itself.
Outcome RunMurmel(const Case& c) {
    const auto argv = Command(MurmelPath, c.args, ' ');
    if (!c.untilBreak) {
        Outcome outcome{Run(argv), {}};
        outcome.context = Describe(argv, outcome.program);
        return outcome;
    }
    std::string context;
    std::string error;
    if (!AttachAsTask(error)) context += "cannot look at the ports: " + error + "\n";
    Process viewer(argv);
    if (!WaitUntil([] { return QueuedAt(LOG_PORT_NAME) >= 0; }))
        context += "the viewer's port never came\n";
    if (!c.records.empty()) {
        TempDir dir;
        WriteFile(dir.Path("records"), std::string(c.records));
        auto standinArgv = Command(StandinPath, c.standin, '|');
        standinArgv.insert(standinArgv.begin() + 1, {"--no-control", "--post", dir.Path("records"),
                                                     "--exit-when-done", "--escapes"});
        const RunResult posted = Run(standinArgv, WithTimeout(10s));
        if (posted.exitCode != 0 || posted.out != e2e::AllRecordsBack(c))
            context += "the stand-in did not have every record back\n";
        context += Describe(standinArgv, posted);
    }
    viewer.SendSignal(SIGINT);
    Outcome outcome{viewer.Wait(10s), {}};
    outcome.context = context + Describe(argv, outcome.program);
    return outcome;
}

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, PrintsExactlyAndEnds) {
    const Case& c = GetParam();
    const Outcome outcome = c.program == Program::Tavish ? RunTavish(c) : RunMurmel(c);
    const std::string invokedAs = c.program == Program::Tavish ? TavishPath : MurmelPath;
    const std::string expected = e2e::ExpectedOutput(c, invokedAs);
    const std::string out = e2e::MaskTimes(outcome.program.out);
    EXPECT_TRUE(!outcome.program.timedOut && out == expected && outcome.program.exitCode == c.rc &&
                outcome.program.err.empty())
        << outcome.context << "--- expected return code " << c.rc << " and standard output:\n"
        << expected << "--- standard output, times masked:\n"
        << out << "---";
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(e2e::Cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
