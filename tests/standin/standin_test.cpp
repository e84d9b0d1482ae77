// The stand-in daemon's own behaviour that the end-to-end tests of the
// control tool and the viewer do not reach: its command line, giving up on
// a viewer that never comes or that dies, and its notices to the viewer.
#include <controlrequest.h>
#include <logrecord.h>
#include <machine.h>
#include <process.h>
#include <programs.h>
#include <stamps.h>

#include <commands.h>
#include <gtest/gtest.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

const std::string kTryHelp = "Try 'horalux-standin --help' for more information.\n";

std::vector<std::string> StandinArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{StandinPath};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The viewer's lines with their time of day and the blank after it checked
// and cut off; a line without them is kept whole, so that it shows.
std::string WithoutTimes(const std::string& lines) {
    std::istringstream in(lines);
    std::string out;
    std::string line;
    while (std::getline(in, line)) {
        // A negative StampOf means no stamp. The size is tested before the index, so a line that
        // ends right after its stamp is kept whole.
        const bool timed = StampOf(line) >= 0 && line.size() > kStampSize && line[kStampSize] == ' ';
        // Each line gets a newline, even a last one that came without it, so a missing final
        // newline does not show in the comparisons.
        out += (timed ? line.substr(kStampSize + 1) : line) + "\n";
    }
    return out;
}

TEST(StandinOptions, HelpNamesEveryOptionAndEveryBuiltInAnswer) {
    const auto argv = StandinArgv({"--help"});
    const RunResult result = testsupport::Run(argv);
    ASSERT_EQ(result.exitCode, 0) << Describe(argv, result);
    EXPECT_EQ(result.err, "");
    // Each option is looked up together with its argument's placeholder, as a plain substring, so
    // the order and layout of the help text may change freely.
    for (const char* option :
         {"--answer CMD=TEXT", "--number CMD=N", "--status CMD=N", "--silent CMD", "--fill CMD",
          "--vanish-after N", "--requests FILE", "--ready FILE", "--no-control", "--log",
          "--move-result", "--post FILE", "--escapes", "--flood N", "--length N", "--batch", "--break",
          "--wait-viewer SECONDS", "--exit-when-done", "--help"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    // These rows do fix the blanks between the columns. The TIME row is matched up to the end of
    // its shape, so more text may follow on that line.
    for (const char* row : {"ID       50  \"Horalux\", number 1\n",
                            "TIME     53  DD.MM.YYYY HH:MM:SS",
                            "SHUTDOWN 30  \"Shutdown requested\", number 0\n"})
        EXPECT_NE(result.out.find(row), std::string::npos) << row;
}

// A command line it refuses: nothing on standard output, one reason on
// standard error, and no hosted machine touched.
TEST(StandinOptions, RefusesABadCommandLine) {
    TempDir dir;
    WriteFile(dir.Path("bad"), "15\tModule\tfine\n\nloud\tModule\ttext\n");
    WriteFile(dir.Path("short"), "15 Module text\n");
    // The C++ literal "\\q" puts a single backslash and a q into the file.
    WriteFile(dir.Path("escape"), "15\tModule\tbad \\q escape\n");
    // One character more than the 127 that the expected message allows.
    const std::string longText(128, 'x');
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Exit code 2 stands for a wrong command line and comes with the help hint; code 1 stands for
    // a record file that cannot be opened or read as records, without the hint. The first two
    // messages start with the program's path, as getopt's own messages do, the others with a fixed
    // name. The numbers sit just outside their ranges: 2147483648 is one above the largest 32-bit
    // signed number and 65536 one above the greatest length.
    const std::vector<Case> cases = {
        {{"--bogus"}, 2, StandinPath + ": unrecognized option '--bogus'\n" + kTryHelp},
        {{"--answer"}, 2, StandinPath + ": option '--answer' requires an argument\n" + kTryHelp},
        {{"stray"}, 2, "horalux-standin: unexpected argument 'stray'\n" + kTryHelp},
        {{"--answer", "TIME"}, 2,
         "horalux-standin: --answer takes CMD=VALUE, not 'TIME'\n" + kTryHelp},
        {{"--answer", "TIMES=x"}, 2,
         "horalux-standin: --answer: 'TIMES' is neither a command name nor a code\n" + kTryHelp},
        {{"--answer", "TIME=" + longText}, 2,
         "horalux-standin: --answer: the text for 'TIME' is longer than 127 characters "
         "(--fill gives a full buffer)\n" + kTryHelp},
        {{"--number", "TIME=2147483648"}, 2,
         "horalux-standin: --number: '2147483648' is not a 32-bit signed number\n" + kTryHelp},
        {{"--status", "53=1x"}, 2,
         "horalux-standin: --status: '1x' is not a 32-bit signed number\n" + kTryHelp},
        {{"--silent", "HELP"}, 2,
         "horalux-standin: --silent: 'HELP' is neither a command name nor a code\n" + kTryHelp},
        {{"--vanish-after", "0"}, 2,
         "horalux-standin: --vanish-after takes a count of 1 or more\n" + kTryHelp},
        {{"--flood", "-1"}, 2, "horalux-standin: --flood takes a count of 0 or more\n" + kTryHelp},
        {{"--length", "65536"}, 2, "horalux-standin: --length takes a length from 0 to 65535\n" + kTryHelp},
        {{"--wait-viewer", "soon"}, 2,
         "horalux-standin: --wait-viewer takes seconds from 0 to 86400\n" + kTryHelp},
        {{"--post", "-", "--flood", "3"}, 2,
         "horalux-standin: --post and --flood cannot be given together\n" + kTryHelp},
        {{"--exit-when-done"}, 2,
         "horalux-standin: --exit-when-done needs --post or --flood\n" + kTryHelp},
        {{"--post", dir.Path("bad")}, 1,
         "horalux-standin: " + dir.Path("bad") +
             " line 3: the level is not a 32-bit signed number\n"},
        {{"--post", dir.Path("short")}, 1,
         "horalux-standin: " + dir.Path("short") + " line 1: expected LEVEL<TAB>MODULE<TAB>TEXT\n"},
        {{"--escapes", "--post", dir.Path("escape")}, 1,
         "horalux-standin: " + dir.Path("escape") +
             " line 1: bad escape (\\n \\t \\r \\\\ \\xHH are known, \\x00 is not allowed)\n"},
        {{"--post", dir.Path("missing")}, 1,
         "horalux-standin: cannot open '" + dir.Path("missing") + "': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto argv = StandinArgv(c.args);
        const RunResult result = testsupport::Run(argv);
        // One combined check for code, output and error text, so that a failing case is described
        // once, next to what was expected.
        EXPECT_TRUE(result.exitCode == c.code && result.out.empty() && result.err == c.err)
            << Describe(argv, result) << "expected exit code " << c.code << " and stderr:\n"
            << c.err << "---";
    }
}

// No viewer is started here, so the flood has no port to go to. The limit of 0.3 also shows that
// fractions of a second are accepted and repeated in the message as given.
TEST(StandinViewer, GivesUpOnAViewerThatNeverComes) {
    const auto argv = StandinArgv({"--no-control", "--flood", "3", "--wait-viewer", "0.3"});
    const RunResult result = testsupport::Run(argv);
    EXPECT_TRUE(result.exitCode == 1 && result.out.empty() &&
                result.err ==
                    "horalux-standin: no viewer: \"MurmelIn\" did not appear within 0.3 seconds\n")
        << Describe(argv, result);
}

// A stack limit larger than the address space leaves no room for the stack
// of the thread that keeps the posting going: the stand-in says so in one
// line and ends with 1, and the viewer it found goes on.
TEST(StandinViewer, PostingThreadThatCannotBeHadIsReportedInOneLine) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs prlimit";
    // glibc takes the default stack size of a new thread from the process's stack limit, which is
    // how a limit set from outside reaches the posting thread. With 4-byte pointers 0xf0000000 is
    // 3.75 of the 4 GiB that can be addressed; otherwise 1 << 47 is 128 TiB.
    const unsigned long long stack = sizeof(void*) == 4 ? 0xf0000000ULL : 1ULL << 47;
    Process viewer({MurmelPath});
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages")) << viewer.OutputSoFar();
    std::vector<std::string> argv = StandinArgv({"--no-control", "--flood", "3", "--exit-when-done"});
    // prlimit sets the limit and then runs the command after "--" under it. The viewer was started
    // directly and keeps its usual limit.
    argv.insert(argv.begin(), {"/usr/bin/prlimit", "--stack=" + std::to_string(stack), "--"});
    const RunResult run = testsupport::Run(argv);
    // Signal 0 means that the process ended by itself. An exception that nobody catches would end
    // it with SIGABRT instead.
    EXPECT_EQ(run.signal, 0) << Describe(argv, run);
    EXPECT_EQ(run.exitCode, 1) << Describe(argv, run);
    EXPECT_EQ(run.out, "") << Describe(argv, run);
    EXPECT_EQ(run.err, "horalux-standin: cannot start the posting thread: Resource temporarily unavailable\n")
        << Describe(argv, run);
    EXPECT_TRUE(viewer.Running());
    viewer.SendSignal(SIGINT);
    EXPECT_EQ(viewer.Wait(10s).exitCode, 0);
}

TEST(StandinViewer, StopsWaitingForRepliesWhenTheViewerDies) {
    Process viewer({MurmelPath});
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages")) << viewer.OutputSoFar();
    const auto argv = StandinArgv({"--no-control", "--flood", "1000000", "--exit-when-done"});
    Process standin(argv);
    ASSERT_TRUE(WaitForOutput(viewer, "record 1000 of 1000000", 20s)) << viewer.OutputSoFar();
    viewer.SendSignal(SIGKILL);
    viewer.Wait();
    const RunResult result = standin.Wait(20s);
    unsigned long posted = 0;
    unsigned long replied = 0;
    char end = 0;
    // The %c takes the character after the second number, so three conversions mean that the line
    // goes on after it; the next check wants that character to be the newline.
    ASSERT_EQ(std::sscanf(result.out.c_str(), "posted=%lu replied=%lu%c", &posted, &replied, &end), 3)
        << Describe(argv, result);
    EXPECT_EQ(end, '\n');
    EXPECT_EQ(result.exitCode, 1) << Describe(argv, result);
    // Record 1000 was on the viewer's output before the kill, so at least 1000 replies are
    // expected. There cannot be more replies than posts, and fewer than a million posts show that
    // the flood was cut short.
    EXPECT_TRUE(replied >= 1000 && replied <= posted && posted < 1000000)
        << Describe(argv, result);
}

// Waits for exactly `count` messages, not for at least that many, so it suits a queue that comes
// to rest at a known length. The result is false when WaitUntil gives up first.
bool WaitUntilQueuedAt(const char* portName, int count) {
    return WaitUntil([&] { return QueuedAt(portName) == count; });
}

// Attaches the test itself as a task, for looking at ports.
void AttachTest() {
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
}

// Records one at a time (at most 32 out) and a batch of many, which it
// takes back from the front of the viewer's list.
TEST(StandinViewer, TakesItsQueuedRecordsBackWhenStopped) {
    struct Case {
        std::vector<std::string> flood;
        int queued;
    };
    // Without --batch the flood of 100 halts at 32 records, since the stopped viewer replies to
    // none of them. With --batch all 20000 are on the port at once.
    const Case cases[] = {{{"--flood", "100"}, 32}, {{"--flood", "20000", "--batch"}, 20000}};
    AttachTest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        Process viewer({MurmelPath});
        ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages")) << viewer.OutputSoFar();
        viewer.SendSignal(SIGSTOP);  // alive, but taking nothing off its port
        std::vector<std::string> options = {"--no-control"};
        options.insert(options.end(), c.flood.begin(), c.flood.end());
        const auto argv = StandinArgv(options);
        Process standin(argv);
        // The signal has to wait until the queue is full; sent earlier, it would leave a number of
        // posted records that the test could not foretell.
        EXPECT_TRUE(WaitUntilQueuedAt(LOG_PORT_NAME, c.queued)) << QueuedAt(LOG_PORT_NAME);
        standin.SendSignal(SIGTERM);
        const RunResult result = standin.Wait(10s);
        const std::string count = std::to_string(c.queued);
        // Stopping with records still out is no failure: the exit code is 0, and the number
        // without a reply goes to standard error.
        EXPECT_TRUE(result.exitCode == 0 && result.out == "posted=" + count + " replied=0\n" &&
                    result.err == "horalux-standin: records not replied: " + count + "\n")
            << Describe(argv, result);
        EXPECT_EQ(QueuedAt(LOG_PORT_NAME), 0);
        // Nothing refers to the ended stand-in's memory any more, although
        // the viewer whose port its records sat on is still there.
        EXPECT_EQ(hosted::EndedTasksMemory(), 0u) << "the stand-in's memory stays while the viewer lives";
        // A stopped process acts on SIGINT only after it is continued, so both signals are needed
        // for an orderly end.
        viewer.SendSignal(SIGCONT);
        viewer.SendSignal(SIGINT);
        const RunResult shown = viewer.Wait(10s);
        EXPECT_EQ(shown.exitCode, 0);
        // No flood line may stand between the two notices: the records taken back were not shown
        // after all.
        EXPECT_EQ(WithoutTimes(shown.out),
                  "[Logger  ][Notice] Waiting for log messages ...\n"
                  "[Logger  ][Warn ] Shutting down\n");
    }
    hosted::Detach();
}

TEST(StandinControl, AnswersTheRequestsStillQueuedWhenStopped) {
    AttachTest();
    TempDir dir;
    Process standin(StandinArgv({"--ready", dir.Path("ready"), "--answer", "ID=one"}));
    ASSERT_TRUE(WaitForFile(standin, dir.Path("ready")));
    standin.SendSignal(SIGSTOP);  // takes no request until it is told to stop
    Process first({TavishPath, "ID"});
    Process second({TavishPath, "ID"});
    EXPECT_TRUE(WaitUntilQueuedAt(CONTROL_PORT_NAME, 2)) << QueuedAt(CONTROL_PORT_NAME);
    standin.SendSignal(SIGTERM);
    standin.SendSignal(SIGCONT);
    EXPECT_EQ(standin.Wait(10s).exitCode, 0);
    for (Process* tavish : {&first, &second}) {
        const RunResult result = tavish->Wait(10s);
        EXPECT_TRUE(result.exitCode == 0 && result.out == "one\n") << Describe(tavish->Argv(), result);
    }
    hosted::Detach();
}

TEST(StandinControl, PostsANoticeToTheViewerForEveryAnswer) {
    TempDir dir;
    // With MODULEOFF the viewer leaves out the module column, so the lines expected below start
    // with the level.
    Process viewer({MurmelPath, "MODULEOFF"});
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages")) << viewer.OutputSoFar();
    // ZONE gets both a text and a number, and its notice must show the two. ID gets a status other
    // than 0, and its notice must tell of the failure without the -7.
    Process standin(StandinArgv({"--log", "--ready", dir.Path("ready"), "--answer", "ZONE=CET",
                                 "--number", "ZONE=60", "--status", "ID=255", "--number", "ID=-7"}));
    ASSERT_TRUE(WaitForFile(standin, dir.Path("ready")));
    const RunResult tavish = testsupport::Run({TavishPath, "ZONE", "ID"});
    // ZONE is asked first on the command line, yet the failure of ID is printed first, and the
    // notices below have the same order. The requests do not follow the order of the arguments.
    EXPECT_EQ(tavish.out, "Horalux could not process control command.\nCET\n");
    // The notice for ZONE is the last one expected, so once it is shown the one for ID is there
    // too.
    ASSERT_TRUE(WaitForOutput(viewer, "ZONE answered")) << viewer.OutputSoFar();
    standin.SendSignal(SIGTERM);
    const RunResult stopped = standin.Wait(10s);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    viewer.SendSignal(SIGINT);
    const RunResult shown = viewer.Wait(10s);
    EXPECT_EQ(WithoutTimes(shown.out),
              "[Notice] Waiting for log messages ...\n"
              "[Notice] ID answered with failure\n"
              "[Notice] ZONE answered \"CET\" number 60\n"
              "[Warn ] Shutting down\n");
    // After SIGTERM the control port is gone.
    EXPECT_EQ(testsupport::Run({TavishPath, "ZONE"}).out, "Horalux is not running.\n");
}

// The test as the viewer: a port under the viewer's name that takes the
// stand-in's records itself, so that what they carry is seen as sent.
TEST(StandinViewer, PostedRecordsCarryTheLengthAsked) {
    AttachTest();
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(port, nullptr);
    // The node holds a pointer to the name, and it has to be set before AddPort, which makes the
    // port public under that name. The cast is needed because ln_Name is not const.
    port->mp_Node.ln_Name = const_cast<STRPTR>(LOG_PORT_NAME);
    AddPort(port);
    TempDir dir;
    WriteFile(dir.Path("records"), "15\tNet\tone\n");
    // Without --length a record states its real size. The other cases run up to 65535, the largest
    // UWORD, and the text has to arrive as "one" with each of them: the option changes the stated
    // length, not the content.
    const struct {
        std::vector<std::string> args;
        UWORD length;
    } cases[] = {
        {{}, UWORD{sizeof(LogRecord)}},
        {{"--length", "20"}, 20},
        {{"--length", "0"}, 0},
        {{"--length", "65535"}, 65535},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--no-control", "--post", dir.Path("records"), "--exit-when-done"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Process standin(StandinArgv(args));
        Message* message = nullptr;
        // GetMsg takes the message off the port, so the lambda has to store it; a second call
        // after the wait would find nothing.
        WaitUntil([&] { return (message = GetMsg(port)) != nullptr; });
        ASSERT_NE(message, nullptr) << Describe(standin.Argv(), standin.Wait(1s));
        const auto* record = reinterpret_cast<LogRecord*>(message);
        EXPECT_EQ(message->mn_Length, c.length) << Describe(standin.Argv(), {});
        EXPECT_EQ(std::string(record->LogText), "one");
        ReplyMsg(message);
        const RunResult result = standin.Wait(10s);
        EXPECT_TRUE(result.exitCode == 0 && result.out == "posted=1 replied=1\n") << Describe(standin.Argv(), result);
    }
    // The port has to leave the public list before its memory is freed, or a search by name could
    // still come upon it.
    RemPort(port);
    DeleteMsgPort(port);
    hosted::Detach();
}

// The test as the control tool: with --move-result the answer arrives in a
// buffer of the stand-in's own, and the request's own buffer stays as sent.
TEST(StandinControl, MoveResultAnswersInABufferOfItsOwn) {
    AttachTest();
    TempDir dir;
    Process standin(StandinArgv({"--ready", dir.Path("ready"), "--move-result", "--answer", "TIME=moved"}));
    ASSERT_TRUE(WaitForFile(standin, dir.Path("ready")));
    MsgPort* replyPort = CreateMsgPort();
    // MEMF_PUBLIC because another task works on the request and its buffer; MEMF_CLEAR because the
    // check at the end expects the untouched buffer to be all zeros.
    auto* request = static_cast<ControlRequest*>(AllocMem(sizeof(ControlRequest), MEMF_PUBLIC | MEMF_CLEAR));
    auto* own = static_cast<char*>(AllocMem(CONTROL_RESULT_TEXT_SIZE, MEMF_PUBLIC | MEMF_CLEAR));
    ASSERT_TRUE(replyPort != nullptr && request != nullptr && own != nullptr);
    request->Msg.mn_Node.ln_Type = NT_MESSAGE;
    request->Msg.mn_Length = sizeof(ControlRequest);
    // The answer comes back as this same message on replyPort, so the port and the request have to
    // stay allocated until then.
    request->Msg.mn_ReplyPort = replyPort;
    request->RequestKind = CONTROL_REQUEST_KIND;
    request->CommandCode = CODE_TIME;
    request->ResultText = own;
    // Between Forbid and Permit no other task can remove the port, so the pointer from FindPort is
    // still good when PutMsg uses it.
    Forbid();
    MsgPort* daemon = FindPort(CONTROL_PORT_NAME);
    if (daemon != nullptr) PutMsg(daemon, &request->Msg);
    Permit();
    // Tested after Permit, since a failed ASSERT returns at once and would leave task switching
    // forbidden.
    ASSERT_NE(daemon, nullptr);
    const bool replied = WaitUntil([&] { return GetMsg(replyPort) != nullptr; });
    EXPECT_TRUE(replied) << Describe(standin.Argv(), standin.Wait(1s));
    EXPECT_NE(request->ResultText, own);
    EXPECT_EQ(std::string(request->ResultText), "moved");
    // Compares the whole buffer, not just up to the first zero, so a single byte written anywhere
    // in it would show.
    EXPECT_EQ(std::string(own, CONTROL_RESULT_TEXT_SIZE), std::string(CONTROL_RESULT_TEXT_SIZE, '\0'));
    standin.SendSignal(SIGTERM);
    EXPECT_EQ(standin.Wait(10s).exitCode, 0);
    FreeMem(own, CONTROL_RESULT_TEXT_SIZE);
    FreeMem(request, sizeof(ControlRequest));
    DeleteMsgPort(replyPort);
    hosted::Detach();
}

// Tavish's lines from a stand-in run with the time zone `tz`.
std::vector<std::string> AskWithZone(const std::string& tz, const std::vector<std::string>& commands) {
    TempDir dir;
    RunOptions zoned;
    zoned.env = {"TZ=" + tz};
    Process standin(StandinArgv({"--ready", dir.Path("ready")}), zoned);
    std::vector<std::string> lines;
    if (!WaitForFile(standin, dir.Path("ready"))) return lines;
    std::vector<std::string> argv{TavishPath};
    argv.insert(argv.end(), commands.begin(), commands.end());
    std::istringstream out(testsupport::Run(argv).out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    standin.SendSignal(SIGTERM);
    standin.Wait(10s);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(StandinAnswers, ZoneIsTheHostsAndTransitionsFallBackWhereItHasNone) {
    // "UTC0" has no summer time rule, so LAST and NEXT give a fixed pair of transitions.
    EXPECT_EQ(AskWithZone("UTC0", {"ZONE", "LAST", "NEXT"}),
              (Lines{"UTC (UTC+00:00)", "Sun 25.10.2020 03:00:00 (CEST to CET)",
                     "Sun 28.03.2021 02:00:00 (CET to CEST)"}));
    // NUMBER turns the other answers into numbers and adds no line of its own. The transitions are
    // in seconds since 1978-01-01: 1351134000 is 15638 days and 3 hours, which leads to 25.10.2020
    // 03:00:00, the clock time in the text above.
    EXPECT_EQ(AskWithZone("UTC0", {"ZONE", "LAST", "NEXT", "NUMBER"}), (Lines{"0", "1351134000", "1364436000"}));
    // In a POSIX zone string the sign counts westwards, so "IST-5:30" lies east of Greenwich:
    // UTC+05:30, or 330 minutes. "BRT3" below is the opposite case, with -180.
    EXPECT_EQ(AskWithZone("IST-5:30", {"ZONE"}), (Lines{"IST (UTC+05:30)"}));
    EXPECT_EQ(AskWithZone("IST-5:30", {"ZONE", "NUMBER"}), (Lines{"330"}));
    EXPECT_EQ(AskWithZone("BRT3", {"ZONE"}), (Lines{"BRT (UTC-03:00)"}));
    EXPECT_EQ(AskWithZone("BRT3", {"ZONE", "NUMBER"}), (Lines{"-180"}));
}

// `clock` is the local time in the zone being left: 03:00:00 for the change from CEST to CET.
struct Transition {
    int month;
    std::string clock;
    std::string from;
    std::string to;
};

// Whether `text` is "Sun DD.MM.YYYY HH:MM:SS (FROM to TO)" with the month,
// the clock and the zones of `expected`.
bool IsTransition(const std::string& text, const Transition& expected) {
    // Each array is one longer than the width in its conversion, which leaves room for the closing
    // zero.
    char weekday[4] = {}, clock[9] = {}, from[8] = {}, to[8] = {};
    int day = 0, month = 0, year = 0, end = 0;
    const int read = std::sscanf(text.c_str(), "%3s %2d.%2d.%4d %8s (%7s to %7[^)])%n", weekday, &day, &month, &year,
                                 clock, from, to, &end);
    // %n is not counted, so a full match gives 7. It is reached only after the closing bracket:
    // without the bracket `end` stays 0, and with more text behind it `end` is less than the size,
    // so both are refused. Day and year are read but not compared, as they differ from year to
    // year.
    return read == 7 && static_cast<std::size_t>(end) == text.size() && std::string(weekday) == "Sun" &&
           month == expected.month && clock == expected.clock && from == expected.from && to == expected.to;
}

// Central European rules: summer time from the last Sunday of March, 02:00,
// to the last Sunday of October, 03:00. The last transition is before the
// clock's time and the next one after it, less than a year apart, and one
// of them starts summer time.
TEST(StandinAnswers, TransitionsAreTheZonesOwnAroundNow) {
    // M3.5.0 means month 3, week 5 (the last one), day 0 (Sunday), at 02:00 when no time is given;
    // the /3 sets 03:00 for October.
    const std::string cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    const Lines texts = AskWithZone(cet, {"LAST", "NEXT"});
    const Lines numbers = AskWithZone(cet, {"TIME", "LAST", "NEXT", "NUMBER"});
    // The sizes guard the indexes below. The second list has three lines for four words, since
    // NUMBER gives none.
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_EQ(numbers.size(), 3u);
    const Transition toWinter{10, "03:00:00", "CEST", "CET"};
    const Transition toSummer{3, "02:00:00", "CET", "CEST"};
    // Which transition comes first depends on the date of the run, so either order passes, but two
    // changes in the same direction do not.
    const bool winterNow = IsTransition(texts[0], toWinter) && IsTransition(texts[1], toSummer);
    const bool summerNow = IsTransition(texts[0], toSummer) && IsTransition(texts[1], toWinter);
    EXPECT_TRUE(winterNow || summerNow) << texts[0] << "\n" << texts[1];
    const long now = std::stol(numbers[0]);
    const long last = std::stol(numbers[1]);
    const long next = std::stol(numbers[2]);
    // At the very second of a transition it already counts as the last one, hence <= on one side
    // and < on the other. The bound is wide: from October 2020 to March 2021 it is about 154 days.
    EXPECT_TRUE(last <= now && now < next && next - last < 366L * 86400) << last << " " << now << " " << next;
}

TEST(StandinAnswers, StatusAndTimeComeFromTheHost) {
    const Lines texts = AskWithZone("UTC0", {"STATUS", "TIME"});
    const Lines numbers = AskWithZone("UTC0", {"STATUS", "TIME", "NUMBER"});
    // Read after both runs, so it is a little later than the times they answered with.
    const std::time_t now = std::time(nullptr);
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_EQ(numbers.size(), 2u);
    // The host may be in either state, so the test asks that text and number agree, and then that
    // the text is one of the two known ones.
    EXPECT_EQ(numbers[0], texts[0] == "Synchronized" ? "1" : "0") << texts[0];
    EXPECT_TRUE(texts[0] == "Synchronized" || texts[0] == "Not synchronized") << texts[0];
    std::tm utc{};
    gmtime_r(&now, &utc);
    char today[16];
    std::strftime(today, sizeof today, "%d.%m.%Y ", &utc);
    // Just the date is compared; the time of day has moved on since the answer.
    EXPECT_TRUE(texts[1].starts_with(today)) << texts[1];
    // Seconds since 1978-01-01, eight years and two leap days after 1970.
    const long since1978 = static_cast<long>(now) - (8 * 365 + 2) * 86400L;
    EXPECT_LE(std::labs(std::stol(numbers[1]) - since1978), 5) << numbers[1];
}

}  // namespace
