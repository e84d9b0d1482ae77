// The stand-in daemon's own behaviour that the end-to-end tests of the
// control tool and the viewer do not reach: its command line, giving up on
// a viewer that never comes or that dies, and its notices to the viewer.
#include <controlrequest.h>
#include <logrecord.h>
#include <machine.h>
#include <process.h>
#include <programs.h>
#include <stamps.h>

#include <gtest/gtest.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include <signal.h>

#include <cstdio>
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
        const bool timed = StampOf(line) >= 0 && line.size() > kStampSize && line[kStampSize] == ' ';
        out += (timed ? line.substr(kStampSize + 1) : line) + "\n";
    }
    return out;
}

TEST(StandinOptions, HelpNamesEveryOptionAndEveryBuiltInAnswer) {
    const auto argv = StandinArgv({"--help"});
    const RunResult result = testsupport::Run(argv);
    ASSERT_EQ(result.exitCode, 0) << Describe(argv, result);
    EXPECT_EQ(result.err, "");
    for (const char* option :
         {"--answer CMD=TEXT", "--number CMD=N", "--status CMD=N", "--silent CMD", "--fill CMD",
          "--vanish-after N", "--requests FILE", "--ready FILE", "--no-control", "--log",
          "--post FILE", "--escapes", "--flood N", "--batch", "--break", "--wait-viewer SECONDS",
          "--length N", "--move-result", "--exit-when-done", "--help"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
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
    WriteFile(dir.Path("escape"), "15\tModule\tbad \\q escape\n");
    const std::string longText(128, 'x');
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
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
        {{"--length", "65536"}, 2,
         "horalux-standin: --length takes a length from 0 to 65535\n" + kTryHelp},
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
        EXPECT_TRUE(result.exitCode == c.code && result.out.empty() && result.err == c.err)
            << Describe(argv, result) << "expected exit code " << c.code << " and stderr:\n"
            << c.err << "---";
    }
}

TEST(StandinViewer, GivesUpOnAViewerThatNeverComes) {
    const auto argv = StandinArgv({"--no-control", "--flood", "3", "--wait-viewer", "0.3"});
    const RunResult result = testsupport::Run(argv);
    EXPECT_TRUE(result.exitCode == 1 && result.out.empty() &&
                result.err ==
                    "horalux-standin: no viewer: \"MurmelIn\" did not appear within 0.3 seconds\n")
        << Describe(argv, result);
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
    ASSERT_EQ(std::sscanf(result.out.c_str(), "posted=%lu replied=%lu%c", &posted, &replied, &end), 3)
        << Describe(argv, result);
    EXPECT_EQ(end, '\n');
    EXPECT_EQ(result.exitCode, 1) << Describe(argv, result);
    EXPECT_TRUE(replied >= 1000 && replied <= posted && posted < 1000000)
        << Describe(argv, result);
}

bool WaitUntilQueuedAt(const char* portName, int count) {
    return WaitUntil([&] { return QueuedAt(portName) == count; });
}

// Attaches the test itself as a task, for looking at ports.
void AttachTest() {
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
}

TEST(StandinViewer, TakesItsQueuedRecordsBackWhenStopped) {
    AttachTest();
    Process viewer({MurmelPath});
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages")) << viewer.OutputSoFar();
    viewer.SendSignal(SIGSTOP);  // alive, but taking nothing off its port
    const auto argv = StandinArgv({"--no-control", "--flood", "100"});
    Process standin(argv);
    EXPECT_TRUE(WaitUntilQueuedAt(LOG_PORT_NAME, 32)) << QueuedAt(LOG_PORT_NAME);
    standin.SendSignal(SIGTERM);
    const RunResult result = standin.Wait(10s);
    EXPECT_TRUE(result.exitCode == 0 && result.out == "posted=32 replied=0\n" &&
                result.err == "horalux-standin: records not replied: 32\n")
        << Describe(argv, result);
    EXPECT_EQ(QueuedAt(LOG_PORT_NAME), 0);
    viewer.SendSignal(SIGCONT);
    viewer.SendSignal(SIGINT);
    const RunResult shown = viewer.Wait(10s);
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(WithoutTimes(shown.out),
              "[Logger  ][Notice] Waiting for log messages ...\n"
              "[Logger  ][Warn ] Shutting down\n");
    hosted::Detach();
}

// The test plays the viewer: its own "MurmelIn" takes the records, and
// each carries the mn_Length asked for.
TEST(StandinViewer, PostsRecordsWithTheLengthAskedFor) {
    AttachTest();
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(port, nullptr);
    char name[] = "MurmelIn";
    port->mp_Node.ln_Name = name;
    AddPort(port);
    const struct {
        std::vector<std::string> options;
        unsigned length;
    } cases[] = {{{}, sizeof(LogRecord)}, {{"--length", "20"}, 20}, {{"--length", "0"}, 0}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"--no-control", "--flood", "2", "--exit-when-done"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Process standin(StandinArgv(args));
        std::vector<unsigned> lengths;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (lengths.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            if (Message* message = GetMsg(port)) {
                lengths.push_back(message->mn_Length);
                ReplyMsg(message);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        const RunResult result = standin.Wait(10s);
        EXPECT_EQ(lengths, std::vector<unsigned>(2, c.length)) << Describe(standin.Argv(), result);
        EXPECT_EQ(result.exitCode, 0) << Describe(standin.Argv(), result);
    }
    RemPort(port);
    DeleteMsgPort(port);
    hosted::Detach();
}

TEST(StandinControl, AnswersTheRequestsStillQueuedWhenStopped) {
    AttachTest();
    TempDir dir;
    Process standin(StandinArgv({"--ready", dir.Path("ready"), "--answer", "ID=one"}));
    ASSERT_TRUE(WaitForFile(dir.Path("ready")));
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
    Process viewer({MurmelPath, "MODULEOFF"});
    ASSERT_TRUE(WaitForOutput(viewer, "Waiting for log messages")) << viewer.OutputSoFar();
    Process standin(StandinArgv({"--log", "--ready", dir.Path("ready"), "--answer", "ZONE=CET",
                                 "--status", "ID=255", "--number", "ID=-7"}));
    ASSERT_TRUE(WaitForFile(dir.Path("ready")));
    const RunResult tavish = testsupport::Run({TavishPath, "ZONE", "ID"});
    EXPECT_EQ(tavish.out, "Horalux could not process control command.\nCET\n");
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

}  // namespace
