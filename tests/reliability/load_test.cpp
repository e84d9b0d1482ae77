// Load: a million records through one viewer, and eight control tools at
// once against one daemon.
#include "viewer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace testsupport;
using namespace reliability;

constexpr unsigned long FloodRecords = 1000000;

TEST(Load, MillionRecordsAllRepliedAndEachWrittenOnceInOrder) {
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    const auto flood = FloodCommand(FloodRecords);
    const RunResult posted = RunWithin(flood, 100s);
    EXPECT_EQ(posted.exitCode, 0) << Describe(flood, posted);
    EXPECT_EQ(posted.out, "posted=1000000 replied=1000000\n") << Describe(flood, posted);

    const RunResult run = StopViewer(*viewer);
    ASSERT_FALSE(run.out.empty());
    ASSERT_EQ(run.out.back(), '\n');
    const auto lines = CompleteLines(run.out);
    // The flood's levels are 5, 10 and 15: at the default debug level every
    // record is written.
    std::size_t at = 0;
    ASSERT_TRUE(IsStampedLine(lines[at++], WaitingLine)) << LineAt(lines, 0);
    EXPECT_EQ(TakeFloodRun(lines, at, FloodRecords), FloodRecords) << "first wrong " << LineAt(lines, at);
    ASSERT_LT(at, lines.size());
    EXPECT_TRUE(IsStampedLine(lines[at], ShuttingDownLine)) << LineAt(lines, at);
    EXPECT_EQ(lines.size(), FloodRecords + 2);
}

// Sixteen sendable commands in table order; no pair of one process is
// exclusive and each process's first one comes before its second.
constexpr std::array<const char*, 16> Commands = {"ID",   "VERSION", "STATUS", "TIME",  "ZONE", "LAST",
                                                  "NEXT", "SHOW",    "HIDE",   "LOG",   "NOLOG", "START",
                                                  "STOP", "RTC",     "NORTC",  "RELOAD"};
constexpr int Processes = 8;
constexpr int RunsEach = 500;

std::string AnswerText(const std::string& command) { return "answer of " + command; }
long AnswerNumber(std::size_t index) { return 7000 + static_cast<long>(index) * 11; }

// The runs of one of the eight askers, one after the other. Each asker has
// two commands of its own, given in reverse table order, so that every run
// sends two requests, answered as text or, every other run, as numbers. The
// first wrong run ends the asker and is described in `failure`.
void Ask(std::size_t index, std::string& failure) {
    const std::string first = Commands[index];
    const std::string second = Commands[index + Processes];
    for (int runNumber = 0; runNumber < RunsEach; ++runNumber) {
        const bool number = runNumber % 2 == 1;
        std::vector<std::string> argv = {TavishPath, second, first};
        std::string expected = AnswerText(first) + "\n" + AnswerText(second) + "\n";
        if (number) {
            argv.push_back("NUMBER");
            expected = std::to_string(AnswerNumber(index)) + "\n" + std::to_string(AnswerNumber(index + Processes)) + "\n";
        }
        const RunResult run = RunWithin(argv, 60s);
        if (run.exitCode != 0 || run.out != expected || !run.err.empty()) {
            failure = "run " + std::to_string(runNumber + 1) + " of asker " + std::to_string(index) +
                      ", expected:\n" + expected + Describe(argv, run);
            return;
        }
    }
}

TEST(Load, EightControlToolsAtOnceEachGetTheirOwnAnswers) {
    TempDir dir;
    std::vector<std::string> daemon = {StandinPath, "--ready", dir.Path("ready"), "--requests", dir.Path("requests")};
    for (std::size_t i = 0; i < Commands.size(); ++i) {
        daemon.push_back("--answer");
        daemon.push_back(std::string(Commands[i]) + "=" + AnswerText(Commands[i]));
        daemon.push_back("--number");
        daemon.push_back(std::string(Commands[i]) + "=" + std::to_string(AnswerNumber(i)));
    }
    Process standin(daemon);
    ASSERT_TRUE(WaitForFile(standin, dir.Path("ready"))) << Describe(daemon, standin.Wait(1s));

    std::vector<std::string> failures(Processes);
    std::vector<std::thread> askers;
    for (std::size_t i = 0; i < Processes; ++i) askers.emplace_back(Ask, i, std::ref(failures[i]));
    for (auto& asker : askers) asker.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");

    standin.SendSignal(SIGTERM);
    const RunResult served = standin.Wait(30s);
    EXPECT_EQ(served.exitCode, 0) << Describe(daemon, served);
    // The daemon saw every request once: each command as often as its asker ran.
    std::map<std::string, int> perCode;
    std::istringstream log(ReadFile(dir.Path("requests")));
    for (std::string line; std::getline(log, line);) ++perCode[line.substr(0, line.find(' '))];
    EXPECT_EQ(perCode.size(), Commands.size());
    for (const auto& [code, count] : perCode) EXPECT_EQ(count, RunsEach) << code;
}

}  // namespace
