// The hosted machine across real processes: message exchange through a
// public port, Forbid, breaks, dead tasks and the segment's protection.
#include <dos/dos.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include <gtest/gtest.h>
#include <machine.h>
#include <process.h>
#include <processors.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testsupport;

const std::string kPeer = EXEC_PEER;

void AttachOnce() {
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
}

// Waits for FindPort to give the wanted answer.
bool PortFoundWithin(const char* name, bool wanted) {
    return WaitUntil([&] { return (FindPort(name) != nullptr) == wanted; });
}

TEST(Messages, HundredThousandRoundTripsKeepOrderAndAllReplies) {
    Process echo({kPeer, "echo", "ExecTestEcho"});
    ASSERT_TRUE(WaitForOutput(echo, "published")) << Describe(echo.Argv(), echo.Wait(1s));
    const std::vector<std::string> client = {kPeer, "client", "ExecTestEcho", "100000"};
    const RunResult run = testsupport::Run(client, WithTimeout(90s));
    EXPECT_EQ(run.exitCode, 0) << Describe(client, run);
    EXPECT_EQ(run.out, "ok 100000\n") << Describe(client, run);
    const RunResult echoed = echo.Wait(10s);
    EXPECT_EQ(echoed.out, "published\nechoed 100001\n") << Describe(echo.Argv(), echoed);
}

TEST(Forbid, OtherProcessCannotChangePortListsUntilPermit) {
    TempDir dir;
    Process holder({kPeer, "forbid", dir.Path("release")});
    ASSERT_TRUE(WaitForOutput(holder, "held")) << Describe(holder.Argv(), holder.Wait(1s));
    Process adder({kPeer, "addport", "ExecTestBlocked"});
    // Once it has started and sleeps on a lock, the holder's is the one.
    const bool blocked = WaitUntil([&] {
        return adder.OutputSoFar() == "adding\n" && adder.SleepsOnALock();
    });
    EXPECT_TRUE(blocked) << adder.OutputSoFar() << adder.WaitChannel();
    EXPECT_EQ(adder.OutputSoFar(), "adding\n") << "AddPort went through while another task held Forbid";
    WriteFile(dir.Path("release"), "go");
    const RunResult added = adder.Wait(10s);
    EXPECT_EQ(added.exitCode, 0) << Describe(adder.Argv(), added);
    EXPECT_EQ(added.out, "adding\nadded\n") << Describe(adder.Argv(), added);
    EXPECT_EQ(holder.Wait(10s).out, "held\npermitting\nreleased\n");
}

// Tasks that take Forbid again as soon as they give it back: a task that
// sleeps for it gets its turn within a round of theirs, each time. A lock
// that lets a running taker overtake a woken sleeper keeps a starting task
// waiting for seconds here.
TEST(Forbid, TaskThatSleepsForItIsNotOvertakenForGood) {
    constexpr int kHammers = 8;
    std::vector<std::unique_ptr<Process>> hammers;
    for (int i = 0; i < kHammers; ++i) {
        hammers.push_back(std::make_unique<Process>(std::vector<std::string>{kPeer, "hammer", "2000"}));
        Process& hammer = *hammers.back();
        ASSERT_TRUE(WaitForOutput(hammer, "hammering")) << Describe(hammer.Argv(), hammer.Wait(1s));
    }
    // Each run takes the lock some ten times, so it waits about 160 ms for
    // its turns.
    const std::vector<std::string> adder = {kPeer, "addport", "ExecTestTurn"};
    for (int run = 0; run < 20; ++run) {
        const RunResult added = testsupport::Run(adder, WithTimeout(1500ms));
        EXPECT_EQ(added.out, "adding\nadded\n") << "run " << run << "\n" << Describe(adder, added);
    }
    for (auto& hammer : hammers) hammer->SendSignal(SIGINT);
    for (auto& hammer : hammers) EXPECT_EQ(hammer->Wait(10s).exitCode, 0);
}

// What a thread that sleeps in a futex call passed to it, read from
// /proc/PID/syscall: the request and the time-out's address. Empty while
// the thread is in no futex call.
struct FutexCall {
    unsigned long request = 0;
    std::uintptr_t timeout = 0;
};
std::optional<FutexCall> FutexCallOf(long pid) {
    std::istringstream line(ReadFile("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    std::string address, request, value, timeout;
    if (!(line >> number >> address >> request >> value >> timeout) || number != SYS_futex) return std::nullopt;
    return FutexCall{std::stoul(request, nullptr, 16), static_cast<std::uintptr_t>(std::stoull(timeout, nullptr, 16))};
}

// A start that waits for the lock sleeps a slice at a time, each to a
// deadline of the monotonic clock (FUTEX_WAIT_BITSET without the wall
// clock's flag), so that a step of the wall clock stretches no slice.
TEST(Forbid, TakerSleepsForItToADeadlineOfTheMonotonicClock) {
    AttachOnce();
    Forbid();
    Process waiting({kPeer, "addport", "ExecTestSlice"});
    std::optional<FutexCall> call;
    const bool seen = WaitUntil([&] {
        call = FutexCallOf(waiting.Pid());
        return call && (call->request & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET;
    }, 5s);
    timespec deadline{};
    timespec now{};
    const int memory = open(("/proc/" + std::to_string(waiting.Pid()) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = seen && memory >= 0 &&
                      pread64(memory, &deadline, sizeof deadline, static_cast<off64_t>(call->timeout)) ==
                          static_cast<ssize_t>(sizeof deadline);
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (memory >= 0) close(memory);
    Permit();
    ASSERT_TRUE(seen) << "it did not sleep on the lock: " << waiting.WaitChannel();
    EXPECT_EQ(call->request & FUTEX_CLOCK_REALTIME, 0u) << "the slice's deadline is of the wall clock";
    ASSERT_TRUE(read) << std::strerror(errno);
    const double ahead = static_cast<double>(deadline.tv_sec - now.tv_sec) + (deadline.tv_nsec - now.tv_nsec) / 1e9;
    EXPECT_LT(std::abs(ahead), 1.0) << "the deadline is " << ahead << " s from the clock's time";
    const RunResult run = waiting.Wait(10s);
    EXPECT_EQ(run.out, "adding\nadded\n") << Describe(waiting.Argv(), run);
}

// Asking an empty port for a message takes no lock: a task that looks at
// its port is not held up by another task's Forbid.
TEST(Forbid, EmptyPortAnswersWhileAnotherTaskHoldsIt) {
    AttachOnce();
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(port, nullptr);
    TempDir dir;
    Process holder({kPeer, "forbid", dir.Path("release")});
    ASSERT_TRUE(WaitForOutput(holder, "held")) << Describe(holder.Argv(), holder.Wait(1s));
    auto answer = std::async(std::launch::async, [port] { return GetMsg(port); });
    const bool answered = answer.wait_for(5s) == std::future_status::ready;
    WriteFile(dir.Path("release"), "go");
    EXPECT_TRUE(answered) << "GetMsg of an empty port waited for another task's Forbid";
    EXPECT_EQ(answer.get(), nullptr);
    EXPECT_EQ(holder.Wait(10s).out, "held\npermitting\nreleased\n");
    DeleteMsgPort(port);
}

// A holder killed inside Forbid: the next taker takes the lock over, and
// so does a taker that already sleeps on it, once its sleep's slice ends,
// recovering all the same. A stopped holder is waited for until it is
// gone. This task keeps the machine from being laid out afresh meanwhile.
TEST(Forbid, HolderKilledInsideForbidDoesNotFreezeTheOthers) {
    AttachOnce();
    struct Case {
        const char* what;
        bool takerAsleep;  // a taker sleeps on the lock before the kill
        bool stopped;      // the holder is stopped first
    };
    const Case cases[] = {
        {"nobody waits", false, false},
        {"a taker asleep on the lock", true, false},
        {"stopped while a taker sleeps, then killed", true, true},
    };
    const std::vector<std::string> adder = {kPeer, "addport", "ExecTestAfterKill"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Process holder({kPeer, "forbid", dir.Path("never")});
        ASSERT_TRUE(WaitForOutput(holder, "held")) << Describe(holder.Argv(), holder.Wait(1s));
        std::unique_ptr<Process> asleep;
        if (c.takerAsleep) {
            asleep = std::make_unique<Process>(adder);
            EXPECT_TRUE(WaitUntil([&] { return asleep->OutputSoFar() == "adding\n" && asleep->SleepsOnALock(); }))
                << asleep->OutputSoFar() << asleep->WaitChannel();
        }
        if (c.stopped) {
            holder.SendSignal(SIGSTOP);
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(asleep->OutputSoFar(), "adding\n") << "a taker went past a stopped holder";
        }
        holder.SendSignal(SIGKILL);
        holder.Wait(10s);
        if (asleep) {
            const RunResult added = asleep->Wait(10s);
            EXPECT_EQ(added.exitCode, 0) << Describe(adder, added);
            EXPECT_EQ(added.out, "adding\nadded\n") << Describe(adder, added);
        }
        const RunResult added = testsupport::Run(adder, WithTimeout(10s));
        EXPECT_EQ(added.exitCode, 0) << Describe(adder, added);
        EXPECT_EQ(added.out, "adding\nadded\n") << Describe(adder, added);
    }
}

// A holder stopped inside Forbid holds the others up, as Forbid must: a
// taker held up by it says so once, after a second, naming the process,
// and goes on waiting until the holder, continued, lets go.
TEST(Forbid, TakerHeldUpByAStoppedHolderSaysSoOnceAndGoesOnWaiting) {
    TempDir dir;
    Process holder({kPeer, "forbid", dir.Path("release")});
    ASSERT_TRUE(WaitForOutput(holder, "held")) << Describe(holder.Argv(), holder.Wait(1s));
    holder.SendSignal(SIGSTOP);
    const std::vector<std::string> adder = {kPeer, "addport", "ExecTestHeldUp"};
    Process taker(adder);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(taker.OutputSoFar(), "adding\n") << "a taker went past a stopped holder";
    holder.SendSignal(SIGCONT);
    WriteFile(dir.Path("release"), "go");
    const RunResult added = taker.Wait(10s);
    EXPECT_EQ(added.exitCode, 0) << Describe(adder, added);
    EXPECT_EQ(added.out, "adding\nadded\n") << Describe(adder, added);
    EXPECT_EQ(added.err, "exec_peer: waiting for the hosted machine, which process " + std::to_string(holder.Pid()) +
                             " (exec_peer) holds while it is stopped\n")
        << Describe(adder, added);
    EXPECT_EQ(holder.Wait(10s).exitCode, 0);
}

// A release keeps the word for a waiter that has slept for it a while
// (here: every slice of its sleep while a holder held Forbid). When that
// waiter is stopped, another that waits takes the kept word within a
// slice or two instead of waiting for it, says nothing of a stopped
// holder, and the stopped waiter, continued, still gets its turn.
TEST(Forbid, WordKeptForAStoppedWaiterGoesToAnotherWithinASlice) {
    TempDir dir;
    Process holder({kPeer, "forbid", dir.Path("release")});
    ASSERT_TRUE(WaitForOutput(holder, "held")) << Describe(holder.Argv(), holder.Wait(1s));
    const std::vector<std::string> keptFor = {kPeer, "addport", "ExecTestKeptFor"};
    const std::vector<std::string> other = {kPeer, "addport", "ExecTestPastKept"};
    Process stopped(keptFor);
    EXPECT_TRUE(WaitUntil([&] { return stopped.OutputSoFar() == "adding\n" && stopped.SleepsOnALock(); }))
        << stopped.OutputSoFar() << stopped.WaitChannel();
    std::this_thread::sleep_for(300ms);
    stopped.SendSignal(SIGSTOP);
    Process taker(other);
    EXPECT_TRUE(WaitUntil([&] { return taker.OutputSoFar() == "adding\n" && taker.SleepsOnALock(); }))
        << taker.OutputSoFar() << taker.WaitChannel();
    const auto released = std::chrono::steady_clock::now();
    WriteFile(dir.Path("release"), "go");
    const RunResult added = taker.Wait(10s);
    const auto took = std::chrono::steady_clock::now() - released;
    EXPECT_LT(took, 1s) << "the other waiter waited for the stopped one";
    EXPECT_EQ(added.exitCode, 0) << Describe(other, added);
    EXPECT_EQ(added.out, "adding\nadded\n") << Describe(other, added);
    EXPECT_EQ(added.err, "") << Describe(other, added);
    stopped.SendSignal(SIGCONT);
    const RunResult late = stopped.Wait(10s);
    EXPECT_EQ(late.exitCode, 0) << Describe(keptFor, late);
    EXPECT_EQ(late.out, "adding\nadded\n") << Describe(keptFor, late);
    EXPECT_EQ(holder.Wait(10s).exitCode, 0);
}

// A holder killed inside Forbid whose TID the kernel gives the very next
// taker (a PID wrap; here clone3 asks for it, in a PID namespace of the
// helper's own): the taker tells its own record from the dead holder's,
// takes the lock over and goes on, and the machine stays whole.
TEST(Forbid, TakerWithTheTidOfAHolderKilledInsideItTakesItOver) {
    const std::vector<std::string> reuse = {REUSED_TID, kPeer, "4242"};
    const RunResult run = testsupport::Run(reuse, WithTimeout(30s));
    EXPECT_EQ(run.exitCode, 0) << Describe(reuse, run);
    EXPECT_EQ(run.out, "taker: 0\nadding\nadded\n") << Describe(reuse, run);
    EXPECT_EQ(run.err, "") << Describe(reuse, run);
}

// Threads of one task take Forbid in turn, each nesting on its own, while
// another process hammers it: a count that each holder bumps with a pause
// between its read and its write loses no bump, and nobody waits for good.
TEST(Forbid, ThreadsOfOneTaskTakeItInTurnEachNestingOnItsOwn) {
    AttachOnce();
    Process hammer({kPeer, "hammer", "2000"});
    ASSERT_TRUE(WaitForOutput(hammer, "hammering")) << Describe(hammer.Argv(), hammer.Wait(1s));
    constexpr int kThreads = 4;
    constexpr int kRounds = 1000;
    int count = 0;
    const auto bump = [&count] {
        for (int round = 0; round < kRounds; ++round) {
            Forbid();
            Forbid();
            const int seen = count;
            sched_yield();
            count = seen + 1;
            Permit();
            Permit();
        }
    };
    std::vector<std::future<void>> threads;
    for (int i = 0; i < kThreads; ++i) threads.push_back(std::async(std::launch::async, bump));
    for (auto& thread : threads) EXPECT_EQ(thread.wait_for(60s), std::future_status::ready) << "a thread waits for good";
    for (auto& thread : threads) thread.wait();
    Forbid();
    EXPECT_EQ(count, kThreads * kRounds);
    Permit();
    hammer.SendSignal(SIGINT);
    EXPECT_EQ(hammer.Wait(10s).exitCode, 0);
}

TEST(Forbid, WaitInsideForbidLetsOthersRunAndTakesItBack) {
    Process waiter({kPeer, "forbidwait", "ExecTestForbidWait"});
    ASSERT_TRUE(WaitForOutput(waiter, "waiting")) << Describe(waiter.Argv(), waiter.Wait(1s));
    const std::vector<std::string> sender = {kPeer, "send", "ExecTestForbidWait"};
    const RunResult sent = testsupport::Run(sender, WithTimeout(10s));
    EXPECT_EQ(sent.out, "replied\n") << Describe(sender, sent);
    const RunResult waited = waiter.Wait(10s);
    EXPECT_EQ(waited.out, "waiting\nreplied\n") << Describe(waiter.Argv(), waited);
}

// Processor time `process` has used so far, from the scheduler's account.
std::chrono::microseconds ProcessorTimeOf(const Process& process) {
    std::istringstream fields(ReadFile("/proc/" + std::to_string(process.Pid()) + "/schedstat"));
    long long nanoseconds = 0;
    fields >> nanoseconds;
    return std::chrono::microseconds(nanoseconds / 1000);
}

// Processor time of every child this test process has reaped so far.
std::chrono::microseconds ReapedChildrenProcessorTime() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto micros = [](const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; };
    return std::chrono::microseconds(micros(usage.ru_utime) + micros(usage.ru_stime));
}

// Runs this thread, and the processes it starts meanwhile, on the one
// processor it is on now; the object going gives back the processors it had.
class OnOneProcessor {
public:
    OnOneProcessor() {
        sched_getaffinity(0, sizeof original_, &original_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnOneProcessor() { sched_setaffinity(0, sizeof original_, &original_); }
    OnOneProcessor(const OnOneProcessor&) = delete;
    OnOneProcessor& operator=(const OnOneProcessor&) = delete;
    bool Pinned() const { return pinned_; }

private:
    cpu_set_t original_{};
    bool pinned_ = false;
};

TEST(Waiting, ATaskWaitingForNothingUsesNoProcessorTime) {
    Process peer({kPeer, "break"});
    ASSERT_TRUE(WaitForOutput(peer, "ready")) << Describe(peer.Argv(), peer.Wait(1s));
    std::this_thread::sleep_for(50ms);  // well inside its Wait
    const auto before = ProcessorTimeOf(peer);
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(ProcessorTimeOf(peer) - before, 5ms);
    peer.SendSignal(SIGINT);
    EXPECT_EQ(peer.Wait(10s).exitCode, 0);
}

// A user may move a program to other processors at any time (taskset)
// while it exchanges messages as fast as it can, each side waking the
// other: the mask the user set stays, whatever the platform does to run a
// waiter well.
TEST(Waiting, AffinityThatAUserSetsDuringRoundTripsStaysAsSet) {
    const std::vector<int> usable = UsableProcessors();
    if (usable.size() < 3) GTEST_SKIP() << "needs three processors";
    Process echo({kPeer, "echo", "ExecTestAffinity"});
    ASSERT_TRUE(WaitForOutput(echo, "published")) << Describe(echo.Argv(), echo.Wait(1s));
    Process client({kPeer, "client", "ExecTestAffinity", "4000000000", "1"});
    // Two masks of two processors each, in turn: a task moved between two
    // processors still has a second one to go to.
    cpu_set_t masks[2];
    for (cpu_set_t& mask : masks) CPU_ZERO(&mask);
    CPU_SET(usable[0], &masks[0]);
    CPU_SET(usable[1], &masks[0]);
    CPU_SET(usable[0], &masks[1]);
    CPU_SET(usable[2], &masks[1]);
    const pid_t sides[] = {static_cast<pid_t>(echo.Pid()), static_cast<pid_t>(client.Pid())};
    int changes = 0;
    int undone = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        const cpu_set_t& mask = masks[round % 2];
        for (pid_t side : sides) ASSERT_EQ(sched_setaffinity(side, sizeof mask, &mask), 0) << std::strerror(errno);
        std::this_thread::sleep_for(2ms);
        for (pid_t side : sides) {
            cpu_set_t now;
            CPU_ZERO(&now);
            ASSERT_EQ(sched_getaffinity(side, sizeof now, &now), 0) << std::strerror(errno);
            ++changes;
            undone += !CPU_EQUAL(&now, &mask);
        }
    }
    EXPECT_TRUE(client.Running()) << Describe(client.Argv(), client.Wait(1s));
    EXPECT_EQ(undone, 0) << "of " << changes << " changes";
    RecordProperty("affinity_changes", changes);
}

// The kernel's scheduling attributes of a thread (sched_setattr(2)); the
// C library has no wrapper for it.
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;  // for SCHED_OTHER and SCHED_BATCH: the slice asked for
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};

std::optional<SchedulingAttributes> SchedulingOf(pid_t pid) {
    SchedulingAttributes attributes;
    if (syscall(SYS_sched_getattr, pid, &attributes, sizeof attributes, 0) != 0)
        return std::nullopt;
    return attributes;
}

// What a program's processes were started with, and what a user sets on
// them (nice, chrt, a slice of their own on a kernel that takes one) while
// they exchange messages as fast as they can: each stays as it is, however
// the platform waits.
TEST(Waiting, SchedulingThatAUserSetsDuringRoundTripsStaysAsSet) {
    struct Case {
        const char* what;
        std::optional<SchedulingAttributes> set;  // none: as started
    };
    const Case cases[] = {
        {"as started", std::nullopt},
        {"nice 7", SchedulingAttributes{.policy = SCHED_OTHER, .nice = 7}},
        {"SCHED_BATCH", SchedulingAttributes{.policy = SCHED_BATCH, .nice = 3}},
        {"a slice of 1 ms", SchedulingAttributes{.policy = SCHED_OTHER, .runtime = 1'000'000}},
        {"the slice back to the default", SchedulingAttributes{.policy = SCHED_OTHER}},
    };
    const auto inherited = SchedulingOf(0);
    ASSERT_TRUE(inherited) << std::strerror(errno);
    Process echo({kPeer, "echo", "ExecTestScheduling"});
    ASSERT_TRUE(WaitForOutput(echo, "published")) << Describe(echo.Argv(), echo.Wait(1s));
    Process client({kPeer, "client", "ExecTestScheduling", "4000000000", "1"});
    const pid_t sides[] = {static_cast<pid_t>(echo.Pid()), static_cast<pid_t>(client.Pid())};
    for (const Case& test : cases) {
        SchedulingAttributes asSet[2] = {*inherited, *inherited};
        for (int side = 0; side < 2 && test.set; ++side) {
            SchedulingAttributes wanted = *test.set;
            ASSERT_EQ(syscall(SYS_sched_setattr, sides[side], &wanted, 0), 0)
                << test.what << ": " << std::strerror(errno);
            // As the kernel took it (a slice within its bounds).
            const auto taken = SchedulingOf(sides[side]);
            ASSERT_TRUE(taken) << std::strerror(errno);
            asSet[side] = *taken;
        }
        std::this_thread::sleep_for(300ms);
        for (int side = 0; side < 2; ++side) {
            const auto now = SchedulingOf(sides[side]);
            ASSERT_TRUE(now) << std::strerror(errno);
            EXPECT_EQ(now->policy, asSet[side].policy) << test.what;
            EXPECT_EQ(now->nice, asSet[side].nice) << test.what;
            EXPECT_EQ(now->runtime, asSet[side].runtime) << test.what;
        }
    }
    EXPECT_TRUE(client.Running()) << Describe(client.Argv(), client.Wait(1s));
}

// A partner that needs the very processor its waiter holds (where a busy
// machine's scheduler puts both sides of an exchange) answers only once the
// waiter sleeps, and every spin only delays that answer: a waiter that has
// found so spins only in a probe now and then. Once the partner answers
// within microseconds again, a probe sees it and the waiter spins again,
// instead of being woken for every reply. The partner here polls and never
// sleeps, on a processor of its own.
TEST(Waiting, PartnerThatAnswersOnlyOnceTheWaiterSleepsCostsRareProbesAndIsSeenWhenQuickAgain) {
    const std::vector<int> usable = UsableProcessors();
    if (usable.size() < 3) GTEST_SKIP() << "needs three processors";
    constexpr unsigned long kLazy = 20000;
    constexpr unsigned long kEager = 50000;
    cpu_set_t echoSide;
    cpu_set_t clientSide;
    CPU_ZERO(&echoSide);
    CPU_ZERO(&clientSide);
    CPU_SET(usable[0], &echoSide);
    for (std::size_t i = 1; i < usable.size(); ++i) CPU_SET(usable[i], &clientSide);
    const auto holdOn = [](const Process& process, const cpu_set_t& mask) {
        return sched_setaffinity(static_cast<pid_t>(process.Pid()), sizeof mask, &mask) == 0;
    };
    const std::string roundTrips = std::to_string(kLazy + kEager);
    Process echo({kPeer, "lazyecho", "ExecTestLazy", std::to_string(kLazy)});
    ASSERT_TRUE(WaitForOutput(echo, "published")) << Describe(echo.Argv(), echo.Wait(1s));
    ASSERT_TRUE(holdOn(echo, echoSide)) << std::strerror(errno);
    Process client({kPeer, "client", "ExecTestLazy", roundTrips, "1"});
    ASSERT_TRUE(holdOn(client, clientSide)) << std::strerror(errno);
    const RunResult ran = client.Wait(120s);
    ASSERT_EQ(ran.out, "ok " + roundTrips + "\n") << Describe(client.Argv(), ran);
    const RunResult echoed = echo.Wait(10s);
    unsigned long lazy = 0, spun = 0, eager = 0, woken = 0;
    const auto report = echoed.out.find("lazy ");
    ASSERT_EQ(std::sscanf(echoed.out.c_str() + std::min(report, echoed.out.size()),
                          "lazy %lu spun %lu eager %lu woken %lu", &lazy, &spun, &eager, &woken),
              4)
        << Describe(echo.Argv(), echoed);
    EXPECT_EQ(lazy, kLazy);
    EXPECT_EQ(eager, kEager);
    // A probe every eighth wait would make it one in eight.
    EXPECT_LT(spun, kLazy / 25) << echoed.out;
    // A waiter that never spun again would be woken for every reply.
    EXPECT_LT(woken, kEager / 4) << echoed.out;
}

// A waiter that spins on the only processor it may use keeps its partner
// from answering until the spin ends: there it sleeps at once, whatever
// number of processors the machine has.
TEST(Waiting, OnOneUsableProcessorRoundTripsDoNotSpin) {
    constexpr int kRoundTrips = 5000;
    const auto before = ReapedChildrenProcessorTime();
    {
        OnOneProcessor pinned;
        ASSERT_TRUE(pinned.Pinned());
        Process echo({kPeer, "echo", "ExecTestPinnedEcho"});
        ASSERT_TRUE(WaitForOutput(echo, "published")) << Describe(echo.Argv(), echo.Wait(1s));
        const std::vector<std::string> client = {kPeer, "client", "ExecTestPinnedEcho",
                                                 std::to_string(kRoundTrips), "1"};
        const RunResult run = testsupport::Run(client, WithTimeout(60s));
        ASSERT_EQ(run.out, "ok " + std::to_string(kRoundTrips) + "\n") << Describe(client, run);
        ASSERT_EQ(echo.Wait(10s).exitCode, 0);
    }
    const auto perRoundTrip = (ReapedChildrenProcessorTime() - before) / kRoundTrips;
    // A hand-over by sleeping costs some 15-20 us of processor time here;
    // a spin adds 20 us on each side.
    EXPECT_LT(perRoundTrip, 35us);
}

TEST(Breaks, SigintArrivesAsCtrlCThroughWaitAndDoesNotKill) {
    Process peer({kPeer, "break"});
    ASSERT_TRUE(WaitForOutput(peer, "ready")) << Describe(peer.Argv(), peer.Wait(1s));
    peer.SendSignal(SIGINT);
    const RunResult run = peer.Wait(10s);
    EXPECT_EQ(run.exitCode, 0) << Describe(peer.Argv(), run);
    EXPECT_EQ(run.out, "ready\nbreak 00001000\n") << Describe(peer.Argv(), run);
}

TEST(DeadTasks, PortOfKilledTaskIsNoLongerFoundAndItsNameIsFreeAgain) {
    AttachOnce();
    Process first({kPeer, "publish", "ExecTestVictim"});
    ASSERT_TRUE(WaitForOutput(first, "published")) << Describe(first.Argv(), first.Wait(1s));
    EXPECT_NE(FindPort("ExecTestVictim"), nullptr);
    EXPECT_NE(FindTask("exec_peer"), nullptr);
    first.SendSignal(SIGKILL);
    first.Wait(10s);
    EXPECT_EQ(FindPort("ExecTestVictim"), nullptr);
    EXPECT_EQ(FindTask("exec_peer"), nullptr);

    // Its slot is reused by the next task; that one's port must be found,
    // not confused with the dead one's.
    Process second({kPeer, "publish", "ExecTestVictim"});
    ASSERT_TRUE(WaitForOutput(second, "published")) << Describe(second.Argv(), second.Wait(1s));
    EXPECT_TRUE(PortFoundWithin("ExecTestVictim", true));
    second.SendSignal(SIGINT);
    EXPECT_EQ(second.Wait(10s).exitCode, 0);
    EXPECT_TRUE(PortFoundWithin("ExecTestVictim", false));
}

TEST(DeadTasks, ListingWithoutAttachingShowsADeadOwnerOnceThenNot) {
    AttachOnce();
    Process victim({kPeer, "publish", "ExecTestListed"});
    ASSERT_TRUE(WaitForOutput(victim, "published")) << Describe(victim.Argv(), victim.Wait(1s));
    const std::vector<std::string> list = {kPeer, "list"};
    const RunResult before = testsupport::Run(list, WithTimeout(10s));
    EXPECT_EQ(before.out, "ExecTestListed 0 alive\n") << Describe(list, before);
    victim.SendSignal(SIGKILL);
    victim.Wait(10s);
    const RunResult killed = testsupport::Run(list, WithTimeout(10s));
    EXPECT_EQ(killed.out, "ExecTestListed 0 dead\n") << Describe(list, killed);
    const RunResult after = testsupport::Run(list, WithTimeout(10s));
    EXPECT_EQ(after.out, "") << Describe(list, after);
    EXPECT_EQ(after.exitCode, 0) << Describe(list, after);
}

TEST(DeadTasks, ReplyToAKilledSenderIsDropped) {
    AttachOnce();
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(port, nullptr);
    char name[] = "ExecTestReplyToDead";
    port->mp_Node.ln_Name = name;
    AddPort(port);
    Process sender({kPeer, "send", name});
    Message* message = nullptr;
    WaitUntil([&] { return (message = GetMsg(port)) != nullptr; });
    ASSERT_NE(message, nullptr) << Describe(sender.Argv(), sender.Wait(1s));
    sender.SendSignal(SIGKILL);
    sender.Wait(10s);
    ReplyMsg(message);
    EXPECT_EQ(message->mn_Node.ln_Type, NT_MESSAGE) << "the reply went nowhere";
    DeleteMsgPort(port);
}

// A port deleted while a message that names it as its reply port is away,
// and a new port of the same task at the very same address: the reply
// meant for the old port is dropped, as any reply to a deleted port is.
TEST(DeadTasks, ReplyMeantForADeletedPortIsNotTakenByANewPortAtItsAddress) {
    AttachOnce();
    MsgPort* old = CreateMsgPort();
    auto* message = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_CLEAR));
    ASSERT_TRUE(old != nullptr && message != nullptr);
    message->mn_ReplyPort = old;
    Process holder({kPeer, "holdreply", "ExecTestStaleReply"});
    ASSERT_TRUE(WaitForOutput(holder, "published")) << Describe(holder.Argv(), holder.Wait(1s));
    Forbid();
    MsgPort* to = FindPort("ExecTestStaleReply");
    if (to != nullptr) PutMsg(to, message);
    Permit();
    ASSERT_NE(to, nullptr);
    ASSERT_TRUE(WaitForOutput(holder, "taken")) << Describe(holder.Argv(), holder.Wait(1s));
    DeleteMsgPort(old);
    MsgPort* renewed = CreateMsgPort();
    ASSERT_EQ(renewed, old) << "the new port has another address: the fixture shows nothing";
    holder.SendSignal(SIGINT);
    const RunResult replied = holder.Wait(10s);
    EXPECT_EQ(replied.out, "published\ntaken\nreplied\n") << Describe(holder.Argv(), replied);
    EXPECT_EQ(GetMsg(renewed), nullptr) << "the stale reply landed on the new port";
    EXPECT_EQ(message->mn_Node.ln_Type, NT_MESSAGE) << "the reply went somewhere";
    DeleteMsgPort(renewed);
    FreeMem(message, sizeof(Message));
}

TEST(Tasks, EndingGivesBackTheMemoryTheTaskStillHeld) {
    AttachOnce();  // keeps the machine from being re-initialised in between
    const std::string mebibytes = std::to_string(hosted::SegmentSize() / 2 / (1 << 20));
    for (int run = 0; run < 3; ++run) {
        const std::vector<std::string> hog = {kPeer, "hog", mebibytes};
        const RunResult result = testsupport::Run(hog, WithTimeout(20s));
        ASSERT_EQ(result.out, "hogged\n") << "run " << run << "\n" << Describe(hog, result);
    }
}

// What a forked child of an attached test finds; the exit code names the
// first thing that is wrong.
int ChildAttachesAsItself(Task* parent, void* parentsCachedBlock) {
    if (hosted::IsAttached() || FindTask(nullptr) != nullptr) return 10;
    std::string error;
    char name[] = "forkedchild";
    char* argv[] = {name, nullptr};
    if (!hosted::Attach(1, argv, error)) return 11;
    if (FindTask(nullptr) == parent) return 12;
    void* own = AllocMem(64, MEMF_PUBLIC);
    if (own == nullptr || own == parentsCachedBlock) return 13;
    FreeMem(own, 64);
    hosted::Detach();
    return 0;
}

// A forked child is not its parent's task: it starts unattached and may
// attach as a task of its own, which never hands out a block that its
// parent keeps for its next allocation.
TEST(Tasks, ForkedChildIsNotItsParentsTask) {
    AttachOnce();
    Task* parent = FindTask(nullptr);
    void* cached = AllocMem(64, MEMF_PUBLIC);
    ASSERT_NE(cached, nullptr);
    FreeMem(cached, 64);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ChildAttachesAsItself(parent, cached));
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the forked child did not end within the bound";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    void* again = AllocMem(64, MEMF_PUBLIC);
    EXPECT_EQ(again, cached) << "the parent's kept block was taken";
    FreeMem(again, 64);
    EXPECT_EQ(FindTask(nullptr), parent);
}

TEST(Tasks, SimultaneousStartsShareOneMachine) {
    hosted::Detach();  // with no live task the first starter initialises it
    constexpr int kStarters = 16;
    std::vector<std::unique_ptr<Process>> starters;
    for (int i = 0; i < kStarters; ++i)
        starters.push_back(std::make_unique<Process>(
            std::vector<std::string>{kPeer, "publish", "ExecTestStart" + std::to_string(i)}));
    std::vector<std::string> expected;
    for (int i = 0; i < kStarters; ++i) {
        ASSERT_TRUE(WaitForOutput(*starters[i], "published")) << Describe(starters[i]->Argv(), starters[i]->Wait(1s));
        expected.push_back("ExecTestStart" + std::to_string(i) + " 0 alive");
    }
    const std::vector<std::string> list = {kPeer, "list"};
    const RunResult listed = testsupport::Run(list, WithTimeout(10s));
    // In the order they were published, which is not the order started.
    std::vector<std::string> lines;
    std::istringstream out(listed.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << Describe(list, listed);
    for (auto& starter : starters) starter->SendSignal(SIGINT);
    for (auto& starter : starters) EXPECT_EQ(starter->Wait(10s).exitCode, 0);
}

TEST(Segment, ExistsWithModeOwnerOnlyWhileATaskRuns) {
    AttachOnce();
    struct stat st {};
    const std::string path = hosted::SegmentPath();
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    // A 32-bit and a 64-bit build of the same label never share it.
    EXPECT_NE(path.find("-" + std::to_string(sizeof(void*) * 8) + "bit-"), std::string::npos) << path;
}

}  // namespace
