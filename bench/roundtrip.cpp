// Request round trips between two processes: the exchange Tavish makes
// through the hosted exec, the same bytes over a Unix-domain socket pair,
// and the floor of two processes handing a flag back and forth in shared
// memory, once sleeping on a futex and once spinning. The exec and the
// socket pair are measured once more on a machine loaded with one busy
// process per processor, with the processor time both sides use.
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <immintrin.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <proto/exec.h>

#include "bench/benchmarks.h"
#include "bench/harness.h"
#include "bench/peerprotocol.h"
#include "control/commands.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmUpRoundTrips = 200;
constexpr int kWatchdogSeconds = 120;
// Each busy process ends itself after this, should the benchmark not.
constexpr auto kLoadBound = std::chrono::seconds(kWatchdogSeconds);

// Where a round trip runs: an idle machine, or one with a busy process on
// every processor, started after the warm-up and ended with the repetition.
enum class Machine { Idle, Loaded };

// The benchmark's name, and the name of its processor-time samples.
struct RoundTripNames {
    const char* idle;
    const char* loaded;
    const char* loadedProcessorTime;
    const char* Of(Machine machine) const { return machine == Machine::Idle ? idle : loaded; }
};

constexpr RoundTripNames kExecNames{"roundtrip/exec", "roundtrip/exec-loaded", "roundtrip/exec-loaded-cpu"};
constexpr RoundTripNames kSocketNames{"roundtrip/socketpair", "roundtrip/socketpair-loaded",
                                      "roundtrip/socketpair-loaded-cpu"};

void Fail(benchmark::State& state, const char* name, const char* reason) {
    state.SkipWithError(reason);
    RecordFailure(name, reason);
}

// Processor time of this thread and the peer together, in nanoseconds.
std::optional<double> ProcessorTimeWith(const Peer& peer) {
    const auto own = ProcessorNanoseconds(0);
    const auto peers = ProcessorNanoseconds(peer.Pid());
    if (!own || !peers) return std::nullopt;
    return *own + *peers;
}

// Runs `roundTrip` kWarmUpRoundTrips times untimed, then once per
// benchmark iteration, timing each one on its own. On the loaded machine
// it also records the processor time both sides used per round trip.
template <typename RoundTrip>
void TimeRoundTrips(benchmark::State& state, const RoundTripNames& names, Machine machine,
                    const Peer& peer, RoundTrip&& roundTrip) {
    const char* name = names.Of(machine);
    ArmWatchdog(name, kWatchdogSeconds);
    for (int i = 0; i < kWarmUpRoundTrips; ++i)
        if (!roundTrip()) break;
    std::optional<BusyLoad> load;
    if (machine == Machine::Loaded && !load.emplace(kLoadBound).Running()) {
        DisarmWatchdog();
        Fail(state, name, "the busy processes did not start");
        return;
    }
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    const auto processorBefore = ProcessorTimeWith(peer);
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool answered = roundTrip();
        const auto end = Clock::now();
        if (!answered) {
            Fail(state, name, "the peer did not answer");
            break;
        }
        samples.push_back(NanosecondsBetween(start, end));
    }
    const auto processorAfter = ProcessorTimeWith(peer);
    load.reset();
    DisarmWatchdog();
    RecordRepetition(name, samples);
    if (machine == Machine::Loaded && processorBefore && processorAfter && !samples.empty())
        RecordSample(names.loadedProcessorTime,
                     (*processorAfter - *processorBefore) / static_cast<double>(samples.size()));
}

// As Tavish sends one command: a zeroed 48-byte request and its 128-byte
// text buffer from a pool, put on the daemon's port found under Forbid,
// the reply waited for on the private port, the record given back.
bool ExecRoundTrip(APTR pool, MsgPort* replyPort, const char* portName) {
    auto* request = static_cast<ControlRequest*>(AllocPooled(pool, sizeof(ControlRequest)));
    if (request == nullptr) return false;
    request->Msg.mn_Node.ln_Type = NT_MESSAGE;
    request->Msg.mn_Length = sizeof(ControlRequest);
    request->Msg.mn_ReplyPort = replyPort;
    request->RequestKind = CONTROL_REQUEST_KIND;
    request->CommandCode = CODE_TIME;
    request->ResultText = static_cast<char*>(AllocPooled(pool, CONTROL_RESULT_TEXT_SIZE));
    if (request->ResultText == nullptr) return false;

    Forbid();
    MsgPort* port = FindPort(portName);
    if (port != nullptr) PutMsg(port, &request->Msg);
    Permit();
    if (port != nullptr) {
        WaitPort(replyPort);
        GetMsg(replyPort);
    }
    const bool answered = port != nullptr && request->ResultNumber == kAnswerNumber;
    benchmark::DoNotOptimize(request->ResultText[0]);
    FreePooled(pool, request->ResultText, CONTROL_RESULT_TEXT_SIZE);
    FreePooled(pool, request, sizeof(ControlRequest));
    return answered;
}

void MeasureExec(benchmark::State& state, Machine machine) {
    const char* name = kExecNames.Of(machine);
    const std::string portName = UniquePortName("BenchEcho");
    Peer peer({"exec", portName});
    APTR pool = CreatePool(MEMF_CLEAR, 2048, 256);
    MsgPort* replyPort = CreateMsgPort();
    if (!peer.Ready() || pool == nullptr || replyPort == nullptr) {
        Fail(state, name, "the exec peer or the sender's pool and port could not be made");
    } else {
        TimeRoundTrips(state, kExecNames, machine, peer,
                       [&] { return ExecRoundTrip(pool, replyPort, portName.c_str()); });
    }
    if (replyPort != nullptr) DeleteMsgPort(replyPort);
    if (pool != nullptr) DeletePool(pool);
}

// The same 176 bytes over a stream socket: the request with its zeroed
// text buffer out, the answered request back.
bool SocketRoundTrip(int fd) {
    char message[kSocketMessageBytes] = {};
    ControlRequest header{};
    header.RequestKind = CONTROL_REQUEST_KIND;
    header.CommandCode = CODE_TIME;
    std::memcpy(message, &header, sizeof header);
    if (!TransferAll(fd, false, message, sizeof message)) return false;
    if (!TransferAll(fd, true, message, sizeof message)) return false;
    std::memcpy(&header, message, sizeof header);
    return header.ResultNumber == kAnswerNumber;
}

void MeasureSocketPair(benchmark::State& state, Machine machine) {
    const char* name = kSocketNames.Of(machine);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        Fail(state, name, "socketpair failed");
        return;
    }
    {
        Peer peer({"socket"}, ends[1]);
        close(ends[1]);
        if (!peer.Ready())
            Fail(state, name, "the socket peer did not start");
        else
            TimeRoundTrips(state, kSocketNames, machine, peer, [&] { return SocketRoundTrip(ends[0]); });
        close(ends[0]);  // the peer sees the end of its input and stops
    }
}

// The floor: hand the flag over and wait until it comes back, sleeping on
// the futex (what any blocking hand-over costs) or spinning (what a cache
// line's trip between two cores costs).
bool FlagRoundTrip(std::uint32_t* word, std::uint32_t& sent, bool spin) {
    std::atomic_ref<std::uint32_t> flag(*word);
    sent += 2;
    flag.store(sent, std::memory_order_release);
    const std::uint32_t answer = sent + 1;
    if (spin) {
        while (flag.load(std::memory_order_acquire) != answer) _mm_pause();
        return true;
    }
    Futex(word, FUTEX_WAKE, 1, nullptr);
    const timespec second{1, 0};
    for (int timeouts = 0; flag.load(std::memory_order_acquire) != answer;) {
        if (Futex(word, FUTEX_WAIT, sent, &second) != 0 && errno == ETIMEDOUT && ++timeouts == 10)
            return false;
    }
    return true;
}

void MeasureFlag(benchmark::State& state, bool spin) {
    constexpr RoundTripNames kSpinNames{"roundtrip/spin-flag", "", ""};
    constexpr RoundTripNames kFutexNames{"roundtrip/futex-flag", "", ""};
    const RoundTripNames& names = spin ? kSpinNames : kFutexNames;
    const char* name = names.idle;
    const int memory = memfd_create("bench-flag", MFD_CLOEXEC);
    void* page = memory >= 0 && ftruncate(memory, 4096) == 0
                     ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0)
                     : MAP_FAILED;
    if (page == MAP_FAILED) {
        Fail(state, name, "no shared page");
        if (memory >= 0) close(memory);
        return;
    }
    auto* word = static_cast<std::uint32_t*>(page);
    {
        Peer peer({spin ? "spin" : "futex"}, memory);
        std::uint32_t sent = static_cast<std::uint32_t>(-1);  // the first one sent is 1
        if (!peer.Ready())
            Fail(state, name, "the flag peer did not start");
        else
            TimeRoundTrips(state, names, Machine::Idle, peer,
                           [&] { return FlagRoundTrip(word, sent, spin); });
        std::atomic_ref<std::uint32_t>(*word).store(kFlagQuit, std::memory_order_release);
        Futex(word, FUTEX_WAKE, 1, nullptr);
    }
    munmap(page, 4096);
    close(memory);
}

}  // namespace

std::string UniquePortName(const char* stem) {
    return std::string(stem) + "." + std::to_string(getpid());
}

bool WaitForPublicPort(const char* name, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Forbid();
        const bool found = FindPort(name) != nullptr;
        Permit();
        if (found) return true;
        if (Clock::now() > deadline) return false;
        usleep(1000);
    }
}

Peer::Peer(const std::vector<std::string>& arguments, int channelFd) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv{ProgramPath("bench-peer")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnOptions options;
    options.stdoutFd = ready[1];
    options.passFd = channelFd;
    child_ = Spawn(argv, options);
    close(ready[1]);
    pollfd waiting{ready[0], POLLIN, 0};
    char byte = 0;
    ready_ = child_ && poll(&waiting, 1, 10000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
}

Peer::~Peer() {
    if (child_) Stop(*child_, SIGINT);
}

void RegisterRoundTrips() {
    const Sizes& sizes = CurrentSizes();
    const auto add = [&](const char* name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(sizes.roundTrips)
            ->Repetitions(sizes.repetitions)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    };
    for (Machine machine : {Machine::Idle, Machine::Loaded}) {
        add(kExecNames.Of(machine), [machine](benchmark::State& state) { MeasureExec(state, machine); });
        add(kSocketNames.Of(machine),
            [machine](benchmark::State& state) { MeasureSocketPair(state, machine); });
    }
    add("roundtrip/futex-flag", [](benchmark::State& state) { MeasureFlag(state, false); });
    add("roundtrip/spin-flag", [](benchmark::State& state) { MeasureFlag(state, true); });
}

}  // namespace bench
