// Tavish as a user meets it: the real program against the real stand-in
// daemon, each a separate process, with exact output and return codes.
#include <commands.h>
#include <controlrequest.h>
#include <gtest/gtest.h>
#include <proto/exec.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"
#include "process.h"
#include "programs.h"
#include "version.h"

using namespace testsupport;

namespace {

constexpr bool kTarget32 = sizeof(void*) == 4;

using Request = std::map<std::string, std::string>;

// The stand-in daemon, started with --ready and --requests files of its
// own; stopped with SIGTERM, within a bound, by Stop or when the object
// goes.
class Standin {
public:
    explicit Standin(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv{StandinPath, "--ready", dir_.Path("ready"), "--requests",
                                      dir_.Path("requests")};
        argv.insert(argv.end(), options.begin(), options.end());
        process_ = std::make_unique<Process>(argv);
        ready_ = WaitForFile(*process_, dir_.Path("ready"));
    }
    ~Standin() { Stop(); }
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    bool Ready() const { return ready_; }
    RunResult Stop() {
        process_->SendSignal(SIGTERM);
        return process_->Wait(10s);
    }
    std::string Log() const { return ReadFile(dir_.Path("requests")); }
    std::string Describe() const {
        std::string text = "stand-in:";
        for (const auto& a : process_->Argv()) text += " [" + a + "]";
        return text + "\n--- stand-in output ---\n" + process_->OutputSoFar() +
               "--- requests ---\n" + Log() + "---\n";
    }

    // One map of key=value pairs per request the stand-in received.
    std::vector<Request> Requests() const {
        std::vector<Request> requests;
        std::istringstream lines(Log());
        std::string line;
        while (std::getline(lines, line)) {
            Request request;
            std::istringstream words(line);
            std::string word;
            while (words >> word) {
                const auto equals = word.find('=');
                if (equals != std::string::npos)
                    request[word.substr(0, equals)] = word.substr(equals + 1);
            }
            requests.push_back(request);
        }
        return requests;
    }

private:
    TempDir dir_;
    std::unique_ptr<Process> process_;
    bool ready_ = false;
};

std::vector<std::string> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Runs the program and checks its whole standard output, its return code
// and its standard error (nothing, unless `err` is given).
void ExpectRun(const std::vector<std::string>& args, const std::string& out, int code,
               const RunOptions& options = {}, const std::string& program = TavishPath,
               const std::string& err = "") {
    const auto argv = Argv(program, args);
    const RunResult result = Run(argv, options);
    EXPECT_TRUE(!result.timedOut && result.exitCode == code && result.out == out && result.err == err)
        << Describe(argv, result) << "expected exit code " << code << " and stdout:\n"
        << out << "---\nand stderr:\n" << err << "---";
}

std::vector<std::string> Codes(const std::vector<Request>& requests) {
    std::vector<std::string> codes;
    for (const auto& request : requests) codes.push_back(request.at("code"));
    return codes;
}

std::vector<std::uint8_t> Bytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::uint32_t LittleEndian32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes.at(offset + i)} << (8 * i);
    return value;
}

// What the end-to-end table shows on both machines, seen from the daemon:
// help, a conflict and a line with nothing to send reach it with no
// request.
TEST(TavishRequests, HelpConflictsAndNothingToSendSendNothing) {
    Standin standin;
    ASSERT_TRUE(standin.Ready()) << standin.Describe();
    const std::vector<std::vector<std::string>> lines = {
        {"HELP"}, {"TIME", "HELP", "START", "NOLOG", "NUMBER"}, {"START", "STOP", "TIME"},
        {"NORTC", "HIDE", "STOP", "LOG", "RTC", "SHOW", "NOLOG", "START"}, {}, {"NUMBER"}};
    for (const auto& args : lines) {
        const auto argv = Argv(TavishPath, args);
        const RunResult result = testsupport::Run(argv);
        EXPECT_FALSE(result.timedOut) << Describe(argv, result);
    }
    EXPECT_EQ(standin.Log(), "") << standin.Describe();
}

// The command line is read before the reply port is made: a port that
// cannot be had does not hide the fault, and no port is asked for.
TEST(TavishArguments, ABadCommandLineIsReportedBeforeThePortIsMade) {
    RunOptions noPort;
    noPort.env = {"HOSTED_FAULTS=CreateMsgPort"};
    ExpectRun({"BOGUS"}, TavishFaultsPath + ": wrong number of arguments\n", 10, noPort, TavishFaultsPath);
}

// After an answer that filled all 128 bytes, the next request's buffer is
// zeroed again (what is printed is in the end-to-end table).
TEST(TavishRequests, TheBufferAfterAFilledOneIsZeroedAgain) {
    Standin standin({"--fill", "TIME", "--answer", "ZONE=after"});
    ASSERT_TRUE(standin.Ready()) << standin.Describe();
    // Twice, so that the second run's first request follows a filled one too.
    const auto argv = Argv(TavishPath, {"ZONE", "TIME"});
    for (int run = 0; run < 2; ++run) {
        const RunResult result = testsupport::Run(argv);
        EXPECT_EQ(result.exitCode, 0) << Describe(argv, result);
    }
    const auto requests = standin.Requests();
    EXPECT_EQ(requests.size(), 4u) << standin.Describe();
    for (const auto& request : requests) EXPECT_EQ(request.at("text_zero"), "128");
}

TEST(TavishRequests, AreSentInTableOrderWithTheirFieldsAsMade) {
    Standin standin;
    ASSERT_TRUE(standin.Ready()) << standin.Describe();
    // Between them the two runs send every sendable command of the table
    // once: the first the commands that no pair puts second, the second
    // the others, with NUMBER. Each gives its switches in reverse table
    // order and must send them in table order.
    struct Step {
        std::vector<std::string> args;
        std::vector<std::string> codes;
    };
    Step steps[2];
    for (LONG row = 0; ControlCommands[row].Name != nullptr; ++row) {
        const CommandEntry& entry = ControlCommands[row];
        const bool second = std::any_of(std::begin(ExclusivePairs), std::end(ExclusivePairs),
                                        [&](const ExclusivePair& pair) { return pair.Second == entry.Code; });
        if (entry.Code == CODE_NUMBER) steps[1].args.insert(steps[1].args.begin(), entry.Name);
        if (entry.Sendable == 0) continue;
        Step& step = steps[second ? 1 : 0];
        step.args.insert(step.args.begin(), entry.Name);
        step.codes.push_back(std::to_string(entry.Code));
    }
    std::size_t seen = 0;
    for (const auto& step : steps) {
        const auto argv = Argv(TavishPath, step.args);
        const RunResult result = testsupport::Run(argv);
        EXPECT_EQ(result.exitCode, 0) << Describe(argv, result);

        const auto all = standin.Requests();
        ASSERT_EQ(all.size(), seen + step.codes.size()) << standin.Describe();
        const std::vector<Request> requests(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        EXPECT_EQ(Codes(requests), step.codes) << standin.Describe();

        std::string replyPort;
        for (const auto& request : requests) {
            SCOPED_TRACE("code " + request.at("code"));
            EXPECT_EQ(request.at("kind"), "3");
            EXPECT_EQ(request.at("argument"), "0");
            EXPECT_EQ(request.at("ln_type"), "5");
            EXPECT_EQ(request.at("mn_length"), request.at("size"));
            EXPECT_EQ(request.at("result_number"), "0");
            EXPECT_EQ(request.at("result_status"), "0");
            EXPECT_EQ(request.at("text_zero"), "128");
            if (!kTarget32) continue;

            EXPECT_EQ(request.at("size"), "48");
            const auto bytes = Bytes(request.at("bytes"));
            ASSERT_EQ(bytes.size(), 48u);
            EXPECT_EQ(LittleEndian32(bytes, 8), 0u) << "ln_Name";
            EXPECT_EQ(bytes[12], 5) << "ln_Type";
            EXPECT_EQ(bytes[13], 0) << "ln_Pri";
            EXPECT_EQ((bytes[14] | bytes[15]), 0) << "gap after ln_Pri";
            EXPECT_NE(LittleEndian32(bytes, 16), 0u) << "mn_ReplyPort";
            EXPECT_EQ((bytes[20] | (bytes[21] << 8)), 48) << "mn_Length";
            EXPECT_EQ((bytes[22] | bytes[23]), 0) << "gap after mn_Length";
            EXPECT_EQ(LittleEndian32(bytes, 24), 3u) << "RequestKind";
            EXPECT_EQ(LittleEndian32(bytes, 28), std::stoul(request.at("code"))) << "CommandCode";
            EXPECT_EQ(LittleEndian32(bytes, 32), 0u) << "RequestArgument";
            EXPECT_NE(LittleEndian32(bytes, 36), 0u) << "ResultText";
            EXPECT_EQ(LittleEndian32(bytes, 40), 0u) << "ResultNumber";
            EXPECT_EQ(LittleEndian32(bytes, 44), 0u) << "ResultStatus";
            // Every request of a run names the same reply port.
            const std::string port = request.at("bytes").substr(32, 8);
            if (replyPort.empty()) replyPort = port;
            EXPECT_EQ(port, replyPort) << "mn_ReplyPort";
        }
    }
}

// A daemon that puts a block of its own into ResultText: Tavish reads the
// buffer it made, which the daemon left zero, so no text is printed, and
// frees only what it took from its pool. The stand-in frees its block at
// the next request and at its end; a block that Tavish had freed would
// make that free abort the stand-in.
TEST(TavishRequests, ReadsAndFreesTheBufferItMadeWhateverResultTextHolds) {
    Standin standin({"--move-result", "--answer", "TIME=moved", "--answer", "ID=moved too",
                     "--number", "TIME=7"});
    ASSERT_TRUE(standin.Ready()) << standin.Describe();
    ExpectRun({"TIME"}, "", 0);
    ExpectRun({"ID", "TIME"}, "", 0);
    ExpectRun({"TIME", "NUMBER"}, "7\n", 0);
    EXPECT_EQ(Codes(standin.Requests()), (std::vector<std::string>{"53", "50", "53", "53"}));
    const std::string context = standin.Describe();
    const RunResult stopped = standin.Stop();
    EXPECT_TRUE(stopped.exitCode == 0 && stopped.err.empty()) << context << stopped.err;
}

// The test as the daemon: its port "HoraluxCtrl", public until the object
// goes; no port when the test cannot attach or make one.
class TestDaemon {
public:
    TestDaemon() {
        std::string error;
        if (AttachAsTask(error)) port_ = CreateMsgPort();
        if (port_ == nullptr) return;
        port_->mp_Node.ln_Name = const_cast<STRPTR>(CONTROL_PORT_NAME);
        AddPort(port_);
    }
    ~TestDaemon() {
        if (port_ == nullptr) return;
        RemPort(port_);
        DeleteMsgPort(port_);
    }
    TestDaemon(const TestDaemon&) = delete;
    TestDaemon& operator=(const TestDaemon&) = delete;
    MsgPort* port() const { return port_; }

private:
    MsgPort* port_ = nullptr;
};

// The next request on the test's own daemon port, or null when none comes
// in time.
ControlRequest* TakeRequest(MsgPort* port) {
    Message* message = nullptr;
    WaitUntil([&] { return (message = GetMsg(port)) != nullptr; });
    return reinterpret_cast<ControlRequest*>(message);
}

void Answer(ControlRequest* request, const char* text) {
    std::snprintf(request->ResultText, CONTROL_RESULT_TEXT_SIZE, "%s", text);
    ReplyMsg(&request->Msg);
}

// Tavish waits for each answer without a time limit, and Ctrl-C does not
// end the wait: the answers printed before are out meanwhile, also into a
// file, and the answer that comes after the Ctrl-C is still printed. The
// test plays the daemon, so that it answers only once the Ctrl-C has
// landed.
TEST(TavishRequests, CtrlCDoesNotEndTheWaitForAnAnswer) {
    TestDaemon daemon;
    ASSERT_NE(daemon.port(), nullptr);

    Process tavish({TavishPath, "ID", "TIME"});
    ControlRequest* id = TakeRequest(daemon.port());
    ASSERT_NE(id, nullptr) << Describe(tavish.Argv(), tavish.Wait(1s));
    Answer(id, "first");
    ControlRequest* time = TakeRequest(daemon.port());
    ASSERT_NE(time, nullptr) << Describe(tavish.Argv(), tavish.Wait(1s));
    EXPECT_TRUE(WaitForOutput(tavish, "first\n")) << tavish.OutputSoFar();

    tavish.SendSignal(SIGINT);
    EXPECT_TRUE(WaitUntil([&] { return !tavish.SignalPending(SIGINT); })) << "Ctrl-C never landed";
    Answer(time, "second");
    const RunResult run = tavish.Wait(10s);
    EXPECT_TRUE(run.exitCode == 0 && run.out == "first\nsecond\n") << Describe(tavish.Argv(), run);
}

// Another task's message on Tavish's reply port is not taken for the reply:
// Tavish waits for its own request and prints its answer. A stray that
// names a reply port other than Tavish's goes back there, also one still
// queued behind the last reply when Tavish ends; one with no reply port, or
// with Tavish's own, is left as it is. The test plays the daemon and the
// stray's sender.
TEST(TavishRequests, AStrayMessageOnTheReplyPortIsNotTakenForTheReply) {
    TestDaemon daemon;
    ASSERT_NE(daemon.port(), nullptr);
    MsgPort* strayHome = CreateMsgPort();
    ASSERT_NE(strayHome, nullptr);
    enum class ReplyTo { Sender, Nobody, Tavish };
    struct Row {
        const char* what;
        ReplyTo replyTo;
        bool behindLastReply;  // else while Tavish waits for its first answer
    };
    const Row rows[] = {
        {"a stray with its sender's reply port", ReplyTo::Sender, false},
        {"a stray without a reply port", ReplyTo::Nobody, false},
        {"a stray that names Tavish's own port", ReplyTo::Tavish, false},
        {"a stray queued behind the last reply", ReplyTo::Sender, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto* stray = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_PUBLIC | MEMF_CLEAR));
        ASSERT_NE(stray, nullptr);
        stray->mn_Node.ln_Type = NT_MESSAGE;
        stray->mn_Length = sizeof(Message);

        Process tavish({TavishPath, "ID", "TIME"});
        ControlRequest* id = TakeRequest(daemon.port());
        ASSERT_NE(id, nullptr) << Describe(tavish.Argv(), tavish.Wait(1s));
        MsgPort* tavishPort = id->Msg.mn_ReplyPort;
        stray->mn_ReplyPort = row.replyTo == ReplyTo::Sender   ? strayHome
                              : row.replyTo == ReplyTo::Tavish ? tavishPort
                                                               : nullptr;
        if (!row.behindLastReply) {
            PutMsg(tavishPort, stray);
            const bool taken = WaitUntil([&] { return QueuedAt(tavishPort) == 0; });
            EXPECT_TRUE(taken && tavish.Running() && tavish.OutputSoFar().empty())
                << "the stray was taken for the reply\n" << Describe(tavish.Argv(), tavish.Wait(1s));
        }
        Answer(id, "first");
        ControlRequest* time = TakeRequest(daemon.port());
        ASSERT_NE(time, nullptr) << Describe(tavish.Argv(), tavish.Wait(1s));
        // Under Forbid the stray lands behind the reply before Tavish can
        // take either.
        Forbid();
        Answer(time, "second");
        if (row.behindLastReply) PutMsg(tavishPort, stray);
        Permit();
        const RunResult run = tavish.Wait(10s);
        EXPECT_TRUE(run.exitCode == 0 && run.out == "first\nsecond\n") << Describe(tavish.Argv(), run);

        if (row.replyTo == ReplyTo::Sender) {
            EXPECT_TRUE(WaitUntil([&] { return GetMsg(strayHome) == stray; }, 5s)) << "the stray never came back";
        } else {
            EXPECT_EQ(GetMsg(strayHome), nullptr);
            EXPECT_EQ(stray->mn_Node.ln_Type, NT_MESSAGE) << "a stray with nowhere to go was replied";
        }
        FreeMem(stray, sizeof(Message));
    }
    DeleteMsgPort(strayHome);
}

TEST(TavishFailures, SetUpFailuresEndTheRunQuietly) {
    Standin standin({"--answer", "ID=one", "--answer", "TIME=two"});
    ASSERT_TRUE(standin.Ready()) << standin.Describe();
    struct Case {
        std::string faults;
        std::string out;
        int code;
    };
    // Allocations from the pool, in order: template, argument array, then
    // record and text buffer of each request.
    const Case cases[] = {
        {"CreatePool", "", 20},
        {"CreateMsgPort", "", 10},
        {"ReadArgs", TavishFaultsPath + ": not enough memory available\n", 10},
        {"AllocPooled@1", "", 10},
        {"AllocPooled@2", "", 10},
        {"AllocPooled@3", "two\n", 5},
        {"AllocPooled@4", "two\n", 5},
        {"AllocPooled@5", "one\n", 5},
        {"AllocPooled@6", "one\n", 5},
        {"AllocPooled@3+", "", 5},
        {"AllocPooled@7", "one\ntwo\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        RunOptions options;
        options.env = {"HOSTED_FAULTS=" + c.faults};
        ExpectRun({"TIME", "ID"}, c.out, c.code, options, TavishFaultsPath);
    }
    // Only the runs that got a record with its buffer reached the daemon.
    EXPECT_EQ(Codes(standin.Requests()),
              (std::vector<std::string>{"53", "53", "50", "50", "50", "53"}))
        << standin.Describe();
}

TEST(TavishRequests, ConcurrentRunsEachGetTheirOwnAnswers) {
    const std::vector<std::string> names{"ID", "VERSION", "STATUS", "TIME", "ZONE", "LAST", "NEXT"};
    std::vector<std::string> options;
    for (const auto& name : names) {
        options.push_back("--answer");
        options.push_back(name + "=answer-of-" + name);
    }
    Standin standin(options);
    ASSERT_TRUE(standin.Ready()) << standin.Describe();

    // Each run asks for a different set, several commands each, and asks it
    // several times over so that the runs' requests interleave.
    struct Planned {
        std::vector<std::string> args;
        std::string out;
        std::unique_ptr<Process> process;
    };
    std::vector<Planned> runs;
    for (std::size_t first = 0; first < names.size(); ++first) {
        Planned run;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& name = names[(first + i * 2) % names.size()];
            run.args.push_back(name);
        }
        for (const auto& name : names) {
            if (std::find(run.args.begin(), run.args.end(), name) != run.args.end())
                run.out += "answer-of-" + name + "\n";
        }
        runs.push_back(std::move(run));
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& run : runs) run.process = std::make_unique<Process>(Argv(TavishPath, run.args));
        for (auto& run : runs) {
            const RunResult result = run.process->Wait(20s);
            EXPECT_TRUE(result.exitCode == 0 && result.out == run.out)
                << Describe(run.process->Argv(), result) << "expected:\n" << run.out;
        }
    }
    EXPECT_EQ(standin.Requests().size(), runs.size() * 3 * 3);
}

// Standard output that cannot take what is printed fails the run: the
// fault line on standard error, once, and return code 10, also when a
// request failed too. Every request asked for is still sent, since each
// asks the daemon to act. A pipe whose reader has gone takes everything,
// and the run ends as it would anyway.
TEST(TavishOutput, AnOutputThatFailsEndsTheRunWithItsFault) {
    Standin standin({"--answer", "ID=one", "--answer", "TIME=two", "--status", "RELOAD=255"});
    ASSERT_TRUE(standin.Ready()) << standin.Describe();
    const std::string full = TavishPath + ": disk is full\n";
    struct Case {
        std::vector<std::string> args;
        LostOutput::Kind output;
        int code;
        std::string err;
        std::vector<std::string> codes;  // sent by this run
    };
    const Case cases[] = {
        {{"HELP"}, LostOutput::DiskFull, 10, full, {}},
        {{"START", "STOP"}, LostOutput::DiskFull, 10, full, {}},
        {{"TIME", "ID"}, LostOutput::DiskFull, 10, full, {"50", "53"}},
        {{"SHUTDOWN", "TIME", "ID"}, LostOutput::DiskFull, 10, full, {"50", "53", "30"}},
        {{"RELOAD", "ID"}, LostOutput::DiskFull, 10, full, {"50", "32"}},
        {{"NUMBER", "START", "STATUS"}, LostOutput::DiskFull, 10, full, {"52", "20"}},
        // PrintFault writes to standard output: the bad command line's line
        // is lost with it, and then the failure of the output is said.
        {{"BOGUS"}, LostOutput::DiskFull, 10, full, {}},
        {{"HELP"}, LostOutput::GonePipe, 0, "", {}},
        {{"START", "STOP"}, LostOutput::GonePipe, 5, "", {}},
        {{"TIME", "ID"}, LostOutput::GonePipe, 0, "", {"50", "53"}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) +
                     (c.output == LostOutput::DiskFull ? " to /dev/full" : " to a gone pipe"));
        const LostOutput output(c.output);
        ExpectRun(c.args, "", c.code, output.Options(), TavishPath, c.err);
        const auto codes = Codes(standin.Requests());
        EXPECT_EQ(std::vector<std::string>(codes.begin() + static_cast<std::ptrdiff_t>(seen), codes.end()),
                  c.codes);
        seen = codes.size();
    }
    // With no daemon the line that says so is lost as well.
    standin.Stop();
    const LostOutput output(LostOutput::DiskFull);
    ExpectRun({"TIME"}, "", 10, output.Options(), TavishPath, full);
}

TEST(TavishProgram, CarriesItsVersionCookie) {
    EXPECT_TRUE(CarriesVersionCookie(TavishPath, "$VER: Tavish " CHRONAVEL_RELEASE));
}

}  // namespace
