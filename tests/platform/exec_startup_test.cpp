// The platform's start-up as programs meet it: the command line handed to
// ReadArgs, exit codes and the release of the task, a start that cannot
// have the machine, and failure injection.
#include <hosted/machine.h>

#include <gtest/gtest.h>
#include <machine.h>
#include <process.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

using namespace testsupport;

const std::string kProbe = EXEC_STARTUP_PROBE;
const std::string kFaultProbe = EXEC_FAULT_PROBE;
const std::string kPeer = EXEC_PEER;

RunResult RunWith(const std::vector<std::string>& argv, std::vector<std::string> env = {}) {
    RunOptions options;
    options.env = std::move(env);
    return testsupport::Run(argv, options);
}

bool ProbePortListed() {
    std::vector<hosted::PublicPortInfo> ports;
    std::string error;
    if (!hosted::ListPublicPorts(ports, error)) return false;
    for (const auto& port : ports) {
        if (port.name == "ExecProbe") return true;
    }
    return false;
}

TEST(StartUp, CommandLineKeepsEachArgumentOneItem) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{}, ""},
        {{"TIME", "NUMBER"}, "TIME NUMBER"},
        {{"D=5", "a*b"}, "D=5 a*b"},            // nothing to quote: stays a keyword
        {{"two words"}, "\"two words\""},
        {{""}, "\"\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"say \"hi\""}, "\"say *\"hi*\"\""},
        {{"star * in quotes"}, "\"star ** in quotes\""},
        {{"line\nbreak"}, "\"line*Nbreak\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kProbe, "args"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult run = RunWith(argv);
        const std::string expected = "[args" + (c.args.empty() ? "" : " " + c.line) + "]\n";
        EXPECT_EQ(run.out, expected) << Describe(argv, run);
        EXPECT_EQ(run.exitCode, 0) << Describe(argv, run);
    }
}

TEST(StartUp, ReturnAndExitHandOnTheCodeAndReleaseTheTask) {
    std::string error;
    ASSERT_TRUE(testsupport::AttachAsTask(error)) << error;
    for (const std::string how : {"return", "exit"}) {
        const std::vector<std::string> argv = {kProbe, how, "7"};
        const RunResult run = RunWith(argv);
        EXPECT_EQ(run.exitCode, 7) << Describe(argv, run);
        EXPECT_EQ(run.err, "") << Describe(argv, run);
        // Withdrawn by the exit itself, not only hidden as a dead task's.
        EXPECT_FALSE(ProbePortListed()) << how;
    }
}

TEST(StartUp, TakenAddressRangeEndsWithOneLineAndTwenty) {
    const std::vector<std::string> argv = {kProbe, "args"};
    const RunResult run = RunWith(argv, {"EXEC_PROBE_OCCUPY=1"});
    EXPECT_EQ(run.exitCode, 20) << Describe(argv, run);
    EXPECT_EQ(run.out, "") << Describe(argv, run);
    char range[64];
    std::snprintf(range, sizeof range, "%#llx-%#llx", static_cast<unsigned long long>(hosted::SegmentAddress()),
                  static_cast<unsigned long long>(hosted::SegmentAddress() + hosted::SegmentSize()));
    EXPECT_EQ(run.err, "exec_startup_probe: cannot start the hosted machine: address range " + std::string(range) +
                           " is already in use\n")
        << Describe(argv, run);
}

TEST(StartUp, ClosedStandardOutputIsReportedUnusable) {
    const std::vector<std::string> argv = {kProbe, "streams"};
    RunOptions closed;
    closed.closeStdout = true;
    const RunResult withoutStdout = testsupport::Run(argv, closed);
    EXPECT_EQ(withoutStdout.err, "stdout usable: no\n") << Describe(argv, withoutStdout);
    const RunResult withStdout = RunWith(argv);
    EXPECT_EQ(withStdout.err, "stdout usable: yes\n") << Describe(argv, withStdout);

    // Open, but only for reading: every line would be lost.
    const std::vector<std::string> readOnly = {"/bin/sh", "-c", "exec \"$0\" streams 1</dev/null", kProbe};
    const RunResult withReadOnlyStdout = RunWith(readOnly);
    EXPECT_EQ(withReadOnlyStdout.err, "stdout usable: no\n") << Describe(readOnly, withReadOnlyStdout);
}

// Standard output that cannot take a write fails it, through the runtime
// and through dos alike, and IoErr gives the dos code (221, disk is full).
// A console that has gone away, a pipe whose reader quit, takes what is
// written and drops it, as NIL: does: it neither fails the write nor ends
// the program (a viewer piped into a pager that quits goes on).
TEST(StartUp, AFailedWriteSetsIoErrAndAGoneConsoleTakesEverything) {
    const struct {
        const char* to;
        const char* err;
    } cases[] = {
        {"full", "puts: failed 221, Printf: failed 221\n"},
        {"pipe", "puts: written 0, Printf: written 0\n"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> argv = {kProbe, "write", c.to};
        const RunResult run = RunWith(argv);
        EXPECT_TRUE(run.exitCode == 0 && run.err == c.err) << Describe(argv, run) << "expected:\n" << c.err;
    }
}

TEST(StartUp, LibraryThatCannotBeOpenedStopsBeforeMain) {
    const std::vector<std::string> argv = {kFaultProbe, "args"};
    const RunResult run = RunWith(argv, {"HOSTED_FAULTS=OpenLibrary:dos.library"});
    EXPECT_EQ(run.exitCode, 20) << Describe(argv, run);
    EXPECT_EQ(run.out, "") << Describe(argv, run);
    EXPECT_EQ(run.err, "exec_fault_probe: cannot start the hosted machine: cannot open dos.library\n")
        << Describe(argv, run);
}

TEST(FailureInjection, PointsFailTheCallsTheyName) {
    struct Case {
        std::string faults;
        std::string point;
        std::string row;
        std::string err;
    };
    const Case cases[] = {
        {"", "AllocPooled", "1111", ""},
        {"AllocPooled", "AllocPooled", "0000", ""},
        {"AllocPooled@2", "AllocPooled", "1011", ""},
        {"AllocPooled@2+", "AllocPooled", "1000", ""},
        {"AllocMem@1,AllocMem@3", "AllocMem", "0101", ""},
        {"CreatePool@4", "CreatePool", "1110", ""},
        {"CreateMsgPort@3+", "CreateMsgPort", "1100", ""},
        {"AllocSignal@2", "CreateMsgPort", "1011", ""},  // a port needs a signal
        {"AllocMem", "AllocPooled", "1111", ""},          // other points unaffected
        {"OpenLibrary:utility.library", "OpenLibrary:utility.library", "0000", ""},
        {"OpenLibrary:utility.library", "OpenLibrary:locale.library", "1111", ""},
        {"AllocMem@x,AllocMem@0", "AllocMem", "1111",
         "HOSTED_FAULTS: ignoring \"AllocMem@x\"\nHOSTED_FAULTS: ignoring \"AllocMem@0\"\n"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> argv = {kFaultProbe, "calls", c.point};
        const RunResult run = RunWith(argv, {"HOSTED_FAULTS=" + c.faults});
        EXPECT_EQ(run.out, c.row + "\n") << "HOSTED_FAULTS=" << c.faults << "\n" << Describe(argv, run);
        EXPECT_EQ(run.err, c.err) << "HOSTED_FAULTS=" << c.faults << "\n" << Describe(argv, run);
    }
}

TEST(FailureInjection, ShippedPlatformIgnoresTheVariable) {
    const std::vector<std::string> argv = {kProbe, "calls", "AllocMem"};
    const RunResult run = RunWith(argv, {"HOSTED_FAULTS=AllocMem"});
    EXPECT_EQ(run.out, "1111\n") << Describe(argv, run);
}

// As root: another user can neither open this user's segment nor make
// this user attach to one that it planted under the name.
TEST(Segment, OtherUserCanNeitherOpenNorPlantIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    std::string error;
    ASSERT_TRUE(testsupport::AttachAsTask(error)) << error;

    const std::string path = hosted::SegmentPath();  // of this user: before the switch
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = open(path.c_str(), O_RDONLY);
        _exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user could open the segment (" << status << ")";

    // Root plants a segment under the name nobody would use.
    const std::string planted = hosted::SegmentPathOf(NobodyId);
    // A segment that nobody's own processes left under the name would be
    // theirs, not a planted one: start from a fresh one of root's.
    unlink(planted.c_str());
    const int fd = open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0) << planted;
    fchmod(fd, 0666);
    close(fd);
    const std::vector<std::string> argv = AsNobody({kPeer, "break"});
    const RunResult run = RunWith(argv);
    unlink(planted.c_str());
    EXPECT_EQ(run.exitCode, 1) << Describe(argv, run);
    EXPECT_EQ(run.err, "exec_peer: segment " + planted + " belongs to another user (uid 0)\n") << Describe(argv, run);
}

}  // namespace
