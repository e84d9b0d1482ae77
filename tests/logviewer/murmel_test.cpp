// Murmel as a user meets it: the real program as a separate process, fed by
// the stand-in daemon, its output compared line by line with the time of day
// checked against the test's own local clock.
#include "cases.h"
#include "logrecord.h"
#include "machine.h"
#include "process.h"
#include "programs.h"
#include "reception.h"
#include "stamps.h"
#include "version.h"

#include <proto/exec.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace testsupport;

// The local time of day in milliseconds, as the viewer's clock shows it.
long LocalMillisOfDay() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60L + local.tm_min) * 60 + local.tm_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether `t` lies from `from` to `to`, a range that may pass midnight.
bool WithinDay(long t, long from, long to) {
    return from <= to ? from <= t && t <= to : t >= from || t <= to;
}

// One expected line: what follows the time stamp (empty, or a space and the
// rest), and whether it is a record, received while the stand-in posted.
struct Expected {
    std::string rest;
    bool record;
};

Expected Notice(std::string rest) { return {std::move(rest), false}; }
Expected Record(std::string rest) { return {std::move(rest), true}; }

// The times around one run: the viewer's start and end, and the posting.
struct Times {
    long viewerStart = 0;
    long postStart = 0;
    long postEnd = 0;
    long viewerEnd = 0;
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares the viewer's output with `expected`: the same lines, each
// starting with a time of day in order, records stamped while posting.
void ExpectLog(const std::string& out, const std::vector<Expected>& expected, const Times& times,
               const std::string& context) {
    if (!out.empty()) {
        ASSERT_EQ(out.back(), '\n') << "output does not end with a line feed\n" << context;
    }
    const auto lines = SplitLines(out);
    ASSERT_EQ(lines.size(), expected.size()) << context;
    long previous = times.viewerStart;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long t = StampOf(lines[i]);
        ASSERT_GE(t, 0) << "line " << i << " has no time of day: " << lines[i] << "\n" << context;
        EXPECT_EQ(lines[i].substr(kStampSize), expected[i].rest) << "line " << i << "\n" << context;
        EXPECT_TRUE(WithinDay(t, previous, times.viewerEnd))
            << "line " << i << " is stamped out of order: " << lines[i] << "\n" << context;
        if (expected[i].record) {
            EXPECT_TRUE(WithinDay(t, times.postStart, times.postEnd))
                << "record line " << i << " is not stamped at its receipt: " << lines[i] << "\n" << context;
        }
        previous = t;
    }
}

// The test process as a task of the hosted machine, to look at the
// viewer's port the way a sender would.
void AttachTestProcess() {
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
}

std::vector<std::string> ViewerArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{MurmelPath};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> StandinArgv(const std::string& postFile, std::vector<std::string> extra) {
    std::vector<std::string> argv{StandinPath, "--no-control", "--post", postFile, "--exit-when-done"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

std::string PostedReplied(int count) {
    return "posted=" + std::to_string(count) + " replied=" + std::to_string(count) + "\n";
}

int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

struct Session {
    RunResult viewer;
    RunResult standin;
    Times times;
    std::string context;
};

// Runs the viewer with `args` while the stand-in posts `records` at once
// and then breaks the viewer, as Ctrl-C does. The records may hold the
// stand-in's escapes such as "\\n"; `standinOptions` go to the stand-in.
Session PostAndBreak(const std::vector<std::string>& args, const std::string& records,
                     const RunOptions& viewerOptions = {},
                     const std::vector<std::string>& standinOptions = {}) {
    TempDir dir;
    const std::string postFile = dir.Path("records");
    WriteFile(postFile, records);
    Session s;
    s.times.viewerStart = LocalMillisOfDay();
    Process viewer(ViewerArgv(args), viewerOptions);
    // The stand-in waits for "MurmelIn" itself before it posts.
    s.times.postStart = LocalMillisOfDay();
    std::vector<std::string> extra{"--escapes", "--batch", "--break"};
    extra.insert(extra.end(), standinOptions.begin(), standinOptions.end());
    const auto standinArgv = StandinArgv(postFile, extra);
    s.standin = Run(standinArgv);
    s.times.postEnd = LocalMillisOfDay();
    s.viewer = viewer.Wait(10s);
    s.times.viewerEnd = LocalMillisOfDay();
    s.context = Describe(viewer.Argv(), s.viewer) + Describe(standinArgv, s.standin);
    return s;
}

// ---- Records ----

const Expected Waiting = Notice(std::string(" [Logger  ][Notice] ") + NOTICE_WAITING);
const Expected ShuttingDown = Notice(std::string(" [Logger  ][Warn ] ") + NOTICE_SHUTTING_DOWN);

// Without an output stream the viewer writes nothing, still takes and
// replies every record, and ends normally on Ctrl-C.
TEST(MurmelRecords, WithoutOutputStreamRecordsAreStillReplied) {
    RunOptions closed;
    closed.closeStdout = true;
    const std::string records(e2e::FilterRecords);
    const Session s = PostAndBreak({"DEBUG", "90"}, records, closed);
    EXPECT_EQ(s.standin.exitCode, 0) << s.context;
    EXPECT_EQ(s.standin.out, PostedReplied(CountLines(records))) << s.context;
    EXPECT_EQ(s.viewer.exitCode, 0) << s.context;
    EXPECT_EQ(s.viewer.err, "") << s.context;
}

// Each record goes back before its line is written: a viewer whose
// standard output is a full pipe that nobody reads still replies it, and
// the sender is not held up by the console. Once the pipe's reader is gone
// the line goes nowhere and the viewer still ends on Ctrl-C, as usual.
TEST(MurmelRecords, RecordIsRepliedBeforeItsLineWaitsForTheConsole) {
    AttachTestProcess();
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    while (write(ends[1], filler.data(), filler.size()) > 0) {}
    ASSERT_EQ(errno, EAGAIN) << "the pipe did not fill";
    // Full, and blocking for the viewer: its first write waits for a reader.
    fcntl(ends[1], F_SETFL, 0);

    RunOptions toPipe;
    toPipe.stdoutFd = ends[1];
    // DEBUG -1: no notice of the viewer's own is written, only the record.
    Process viewer(ViewerArgv({"DEBUG", "-1"}), toPipe);
    close(ends[1]);
    const bool published = WaitUntil([] { return QueuedAt(LOG_PORT_NAME) >= 0; });

    TempDir dir;
    WriteFile(dir.Path("records"), "-5\tNet\tinto a full pipe\n");
    const auto standinArgv = StandinArgv(dir.Path("records"), {});
    RunOptions bounded;
    bounded.timeout = 5s;  // the reply comes at once, or never
    const RunResult standin = testsupport::Run(standinArgv, bounded);
    const bool stillWriting = viewer.Running();
    close(ends[0]);
    viewer.SendSignal(SIGINT);
    const RunResult result = viewer.Wait(10s);

    const std::string context = Describe(viewer.Argv(), result) + Describe(standinArgv, standin);
    ASSERT_TRUE(published) << context;
    EXPECT_EQ(standin.exitCode, 0) << context;
    EXPECT_EQ(standin.out, PostedReplied(1)) << context;
    EXPECT_TRUE(stillWriting) << context;
    EXPECT_EQ(result.exitCode, 0) << context;
}

// A long stream of records, many of them found queued together at a
// wake-up: none lost, none out of order, every one replied.
TEST(MurmelRecords, LongStreamArrivesWholeAndInOrder) {
    constexpr int count = 2000;
    constexpr const char* columns[] = {" [Flood   ][Error] ", " [Flood   ][Warn ] ", " [Flood   ][Notice] "};
    std::vector<Expected> expected{Waiting};
    for (int i = 0; i < count; ++i) {
        expected.push_back(Record(columns[i % 3] + ("record " + std::to_string(i + 1) + " of " +
                                                    std::to_string(count))));
    }
    expected.push_back(ShuttingDown);

    Times times;
    times.viewerStart = LocalMillisOfDay();
    Process viewer(ViewerArgv({}));
    times.postStart = LocalMillisOfDay();
    const std::vector<std::string> standinArgv{StandinPath, "--no-control", "--flood", std::to_string(count),
                                               "--break", "--exit-when-done"};
    const RunResult standin = testsupport::Run(standinArgv);
    times.postEnd = LocalMillisOfDay();
    const RunResult result = viewer.Wait(10s);
    times.viewerEnd = LocalMillisOfDay();
    const std::string context = Describe(viewer.Argv(), result) + Describe(standinArgv, standin);
    EXPECT_EQ(standin.out, PostedReplied(count)) << context;
    EXPECT_EQ(result.exitCode, 0) << context;
    ExpectLog(result.out, expected, times, context);
}

// ---- Records queued together, and Ctrl-C ----

const std::string ThreeRecords =
    "15\tNet\tfirst\n"
    "10\tClock\tsecond\n"
    "5\tNet\tthird\n";

const std::vector<Expected> ThreeRecordsLog = {
    Waiting,
    Record(" [Net     ][Notice] first"),
    Record(" [Clock   ][Warn ] second"),
    Record(" [Net     ][Error] third"),
    ShuttingDown,
};

// The viewer is held stopped while the stand-in queues all three records
// on its port, and while Ctrl-C arrives: `breakViewer` sends it after the
// records are queued. Then the viewer goes on.
void ExpectQueuedRecordsBeforeShutdown(bool standinBreaks,
                                       const std::function<void(Process&)>& breakViewer) {
    AttachTestProcess();
    TempDir dir;
    const std::string postFile = dir.Path("records");
    WriteFile(postFile, ThreeRecords);

    Times times;
    times.viewerStart = LocalMillisOfDay();
    Process viewer(ViewerArgv({}));
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages ...")) << viewer.OutputSoFar();
    viewer.SendSignal(SIGSTOP);

    times.postStart = LocalMillisOfDay();
    std::vector<std::string> extra{"--batch"};
    if (standinBreaks) extra.push_back("--break");
    Process standin(StandinArgv(postFile, extra));
    const bool queued = WaitUntil([] { return QueuedAt(LOG_PORT_NAME) == 3; });
    breakViewer(viewer);
    viewer.SendSignal(SIGCONT);
    ASSERT_TRUE(queued) << "the stand-in did not queue three records";

    const RunResult standinResult = standin.Wait(10s);
    times.postEnd = LocalMillisOfDay();
    const RunResult viewerResult = viewer.Wait(10s);
    times.viewerEnd = LocalMillisOfDay();
    const std::string context = Describe(viewer.Argv(), viewerResult) + Describe(standin.Argv(), standinResult);

    EXPECT_EQ(standinResult.out, PostedReplied(3)) << context;
    EXPECT_EQ(viewerResult.exitCode, 0) << context;
    ExpectLog(viewerResult.out, ThreeRecordsLog, times, context);

    // Once the viewer has ended, no sender finds "MurmelIn" any more.
    EXPECT_EQ(QueuedAt(LOG_PORT_NAME), -1);
    const auto lateArgv = StandinArgv(postFile, {"--wait-viewer", "1"});
    RunOptions lateOptions;
    lateOptions.timeout = 10s;
    const RunResult late = Run(lateArgv, lateOptions);
    EXPECT_EQ(late.exitCode, 1) << Describe(lateArgv, late);
}

TEST(MurmelBreak, StandinBreakAfterQueuedRecords) {
    ExpectQueuedRecordsBeforeShutdown(true, [](Process&) {});
}

TEST(MurmelBreak, InterruptSignalAfterQueuedRecords) {
    ExpectQueuedRecordsBeforeShutdown(false, [](Process& viewer) { viewer.SendSignal(SIGINT); });
}

// The test's own sender of records, attached as a task: records made in
// the machine's memory, put on "MurmelIn" under Forbid and taken back at
// a reply port of the test's.
class TestSender {
public:
    TestSender() {
        std::string error;
        if (AttachAsTask(error)) replyPort_ = CreateMsgPort();
    }
    ~TestSender() {
        // A record still out is left to the machine: freeing it could pull
        // it from under the viewer.
        if (out_ == 0) {
            for (LogRecord* record : records_) FreeMem(record, sizeof(LogRecord));
            if (replyPort_ != nullptr) DeleteMsgPort(replyPort_);
        }
    }
    TestSender(const TestSender&) = delete;
    TestSender& operator=(const TestSender&) = delete;

    bool Ready() const { return replyPort_ != nullptr; }
    int Out() const { return out_; }

    LogRecord* MakeRecord() {
        auto* record = static_cast<LogRecord*>(AllocMem(sizeof(LogRecord), MEMF_PUBLIC | MEMF_CLEAR));
        if (record == nullptr) return nullptr;
        record->Msg.mn_Node.ln_Type = NT_MESSAGE;
        record->Msg.mn_Length = sizeof(LogRecord);
        record->Msg.mn_ReplyPort = replyPort_;
        record->LogLevel = 15;
        std::strcpy(record->ModuleName, "Net");
        records_.push_back(record);
        return record;
    }

    // Puts `record` with `text` on the viewer's port, the lookup and the
    // put under one Forbid (nested in the caller's, if it holds one).
    // False when the port is not public.
    bool Put(LogRecord* record, const std::string& text) {
        std::snprintf(record->LogText, sizeof record->LogText, "%s", text.c_str());
        Forbid();
        MsgPort* port = FindPort(LOG_PORT_NAME);
        if (port != nullptr) PutMsg(port, &record->Msg);
        Permit();
        if (port != nullptr) ++out_;
        return port != nullptr;
    }

    // The next record back, or null when none is back yet.
    LogRecord* TakeBack() {
        Message* message = GetMsg(replyPort_);
        if (message != nullptr) --out_;
        return reinterpret_cast<LogRecord*>(message);
    }

private:
    MsgPort* replyPort_ = nullptr;
    std::vector<LogRecord*> records_;
    int out_ = 0;
};

// A record put after Ctrl-C, while the viewer is on its way to withdrawing
// its port, is still replied and written, and "Shutting down" stays the
// last line: the test holds Forbid from before the Ctrl-C until the break
// has landed and the viewer sleeps (on the lock, as it goes to withdraw
// the port), so the port is still public when the record is put.
TEST(MurmelBreak, ARecordPutWhileItShutsDownIsRepliedAndWritten) {
    TestSender sender;
    ASSERT_TRUE(sender.Ready());
    LogRecord* record = sender.MakeRecord();
    ASSERT_NE(record, nullptr);

    Process viewer(ViewerArgv({}));
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages ...")) << viewer.OutputSoFar();
    Forbid();
    viewer.SendSignal(SIGINT);
    const bool blocked = WaitUntil([&] { return !viewer.SignalPending(SIGINT) && viewer.SleepsOnALock(); });
    const bool put = sender.Put(record, "put while shutting down");
    Permit();
    const bool replied = WaitUntil([&] { return sender.TakeBack() == record; });
    const RunResult result = viewer.Wait(10s);

    const std::string context = Describe(viewer.Argv(), result);
    ASSERT_TRUE(blocked && put) << "the port was withdrawn before the record could be put\n" << context;
    EXPECT_TRUE(replied) << context;
    EXPECT_EQ(result.exitCode, 0) << context;
    const auto lines = SplitLines(result.out);
    ASSERT_EQ(lines.size(), 3u) << context;
    EXPECT_EQ(lines[1].substr(kStampSize), " [Net     ][Notice] put while shutting down") << context;
    EXPECT_EQ(lines[2].substr(kStampSize), ShuttingDown.rest) << context;
}

// A sender that puts a record back as soon as the viewer replies it keeps
// the port from ever being empty. Ctrl-C still ends the viewer: it is
// looked at between records, so that once it has landed the viewer takes
// no more than the records queued then (at most kInFlight, and the one it
// is writing) and withdraws its port. Every record that reached the port
// is replied and written, in order, and "Shutting down" is the last line.
TEST(MurmelBreak, ASenderThatRefillsThePortCannotHoldOffCtrlC) {
    constexpr int kInFlight = 8;
    constexpr int kBreakAfter = 200;  // records back before the Ctrl-C
    constexpr auto kBound = 10s;      // the sender gives up refilling then
    TestSender sender;
    ASSERT_TRUE(sender.Ready());
    Process viewer(ViewerArgv({}));
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages ...")) << viewer.OutputSoFar();

    int posted = 0;
    for (int i = 0; i < kInFlight; ++i) {
        LogRecord* record = sender.MakeRecord();
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(sender.Put(record, "record " + std::to_string(++posted)));
    }
    int back = 0;
    int postedAtBreak = -1;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    bool refilling = true;
    while (sender.Out() > 0 && std::chrono::steady_clock::now() < deadline) {
        LogRecord* record = sender.TakeBack();
        if (record == nullptr) continue;
        ++back;
        if (back == kBreakAfter) {
            viewer.SendSignal(SIGINT);
            postedAtBreak = posted;
        }
        if (refilling) refilling = sender.Put(record, "record " + std::to_string(posted + 1));
        if (refilling) ++posted;
    }
    const RunResult result = viewer.Wait(10s);
    const std::string context = Describe(viewer.Argv(), result) + "posted " + std::to_string(posted) +
                                ", back " + std::to_string(back) + ", posted at the Ctrl-C " +
                                std::to_string(postedAtBreak) + "\n";

    ASSERT_GE(postedAtBreak, 0) << context;
    EXPECT_FALSE(refilling) << "the port was still public when the sender gave up\n" << context;
    EXPECT_LE(posted - postedAtBreak, 2 * kInFlight) << "records taken after the Ctrl-C\n" << context;
    EXPECT_EQ(sender.Out(), 0) << context;
    EXPECT_EQ(result.exitCode, 0) << context;
    const auto lines = SplitLines(result.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(posted) + 2) << context;
    for (int i = 1; i <= posted; ++i)
        ASSERT_EQ(lines[i].substr(kStampSize), " [Net     ][Notice] record " + std::to_string(i)) << context;
    EXPECT_EQ(lines.back().substr(kStampSize), ShuttingDown.rest) << context;
}

// A viewer started with hang-ups ignored (as nohup starts it) keeps
// ignoring them; Ctrl-C still ends it as usual.
TEST(MurmelBreak, HangupIgnoredAtStartStaysIgnored) {
    Process viewer({"/bin/sh", "-c", "trap '' HUP; exec \"$0\"", MurmelPath});
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages ...")) << viewer.OutputSoFar();
    std::ifstream status("/proc/" + std::to_string(viewer.Pid()) + "/status");
    unsigned long long ignored = 0;
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigIgn:")) ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_NE(ignored & (1ULL << (SIGHUP - 1)), 0U) << "SIGHUP is no longer ignored";

    viewer.SendSignal(SIGHUP);
    viewer.SendSignal(SIGINT);
    const RunResult run = viewer.Wait(10s);
    EXPECT_EQ(run.exitCode, 0) << Describe(viewer.Argv(), run);
    EXPECT_NE(run.out.find("Shutting down"), std::string::npos) << Describe(viewer.Argv(), run);
}

// Ctrl-C pressed again and again while the viewer shuts down: until it has
// left the machine each one is a break to its task, and after that there
// is nothing left to break. Every run ends with 0, none by the signal.
TEST(MurmelBreak, InterruptsDuringShutdownEndNothing) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        Process viewer(ViewerArgv({}));
        ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages ...")) << viewer.OutputSoFar();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (viewer.Running() && std::chrono::steady_clock::now() < deadline) {
            viewer.SendSignal(SIGINT);
            std::this_thread::sleep_for(20us);
        }
        const RunResult run = viewer.Wait(1s);
        EXPECT_EQ(run.exitCode, 0) << Describe(viewer.Argv(), run);
        EXPECT_NE(run.out.find("Shutting down"), std::string::npos) << Describe(viewer.Argv(), run);
    }
}

// ---- Set-up failures: nothing is printed, also for HELP ----

struct ArgsCase {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out;
    int exitCode;
};

const std::vector<ArgsCase>& ArgsCases() {
    static const std::vector<ArgsCase> cases = {
        {"NoUtilityLibrary", MurmelFaultsPath, {}, {"HOSTED_FAULTS=OpenLibrary:utility.library"}, "", 20},
        {"NoLocaleLibrary", MurmelFaultsPath, {}, {"HOSTED_FAULTS=OpenLibrary:locale.library"}, "", 20},
        {"NoIntuitionLibrary", MurmelFaultsPath, {}, {"HOSTED_FAULTS=OpenLibrary:intuition.library"}, "", 20},
        {"NoPort", MurmelFaultsPath, {}, {"HOSTED_FAULTS=CreateMsgPort"}, "", 20},
        {"NoArguments", MurmelFaultsPath, {}, {"HOSTED_FAULTS=ReadArgs"}, "", 20},
        {"HelpNoUtilityLibrary", MurmelFaultsPath, {"HELP"}, {"HOSTED_FAULTS=OpenLibrary:utility.library"}, "", 20},
        {"HelpNoLocaleLibrary", MurmelFaultsPath, {"HELP"}, {"HOSTED_FAULTS=OpenLibrary:locale.library"}, "", 20},
        {"HelpNoIntuitionLibrary", MurmelFaultsPath, {"HELP"}, {"HOSTED_FAULTS=OpenLibrary:intuition.library"}, "", 20},
        {"HelpNoPort", MurmelFaultsPath, {"HELP"}, {"HOSTED_FAULTS=CreateMsgPort"}, "", 20},
        {"HelpNoArguments", MurmelFaultsPath, {"HELP"}, {"HOSTED_FAULTS=ReadArgs"}, "", 20},
    };
    return cases;
}

void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class MurmelArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(MurmelArgs, PrintsExactlyAndEnds) {
    const ArgsCase& c = GetParam();
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.timeout = 10s;
    options.env = c.env;
    const RunResult r = testsupport::Run(argv, options);
    EXPECT_EQ(r.out, c.out) << Describe(argv, r);
    EXPECT_EQ(r.err, "") << Describe(argv, r);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(argv, r);
}

INSTANTIATE_TEST_SUITE_P(Cases, MurmelArgs, testing::ValuesIn(ArgsCases()),
                         [](const testing::TestParamInfo<ArgsCase>& param) { return param.param.name; });

// ---- Standard output that cannot be written ----

// Output that cannot be written fails the run: one fault line on standard
// error and return code 20; the viewer whose first notice is lost ends by
// itself. A pipe whose reader has gone takes everything.
TEST(MurmelOutput, AnOutputThatFailsEndsTheRunWithItsFault) {
    const struct {
        std::vector<std::string> args;
        LostOutput::Kind output;
        int code;
        std::string err;
    } cases[] = {
        {{"HELP"}, LostOutput::DiskFull, 20, MurmelPath + ": disk is full\n"},
        {{}, LostOutput::DiskFull, 20, MurmelPath + ": disk is full\n"},
        {{"HELP"}, LostOutput::GonePipe, 0, ""},
    };
    for (const auto& c : cases) {
        const LostOutput output(c.output);
        RunOptions options = output.Options();
        options.timeout = 10s;
        const auto argv = ViewerArgv(c.args);
        const RunResult r = testsupport::Run(argv, options);
        EXPECT_TRUE(!r.timedOut && r.exitCode == c.code && r.err == c.err)
            << Describe(argv, r) << "expected " << c.code << " and stderr:\n" << c.err;
    }
}

// A record line that cannot be written ends the receive loop: every record
// that reached the port is still replied, then the run fails.
TEST(MurmelOutput, ALostLineEndsTheViewerAfterItRepliesEveryRecord) {
    const LostOutput output(LostOutput::DiskFull);
    // DEBUG 0: no notice of the viewer's own is written, only the records.
    Process viewer(ViewerArgv({"DEBUG", "0"}), output.Options());
    TempDir dir;
    WriteFile(dir.Path("records"), "-1\tNet\tfirst\n-2\tNet\tsecond\n-3\tNet\tthird\n");
    // All three are put in one Forbid: they reach the port together.
    const auto standinArgv = StandinArgv(dir.Path("records"), {"--escapes", "--batch"});
    const RunResult standin = testsupport::Run(standinArgv);
    const RunResult result = viewer.Wait(10s);
    const std::string context = Describe(viewer.Argv(), result) + Describe(standinArgv, standin);
    EXPECT_EQ(standin.out, PostedReplied(3)) << context;
    EXPECT_TRUE(result.exitCode == 20 && result.err == MurmelPath + ": disk is full\n") << context;
}

TEST(MurmelProgram, CarriesItsVersionCookie) {
    EXPECT_TRUE(CarriesVersionCookie(MurmelPath, "$VER: Murmel " CHRONAVEL_RELEASE));
}

}  // namespace
