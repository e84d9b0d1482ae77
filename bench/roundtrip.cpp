// Request round trips between two processes: the exchange Tavish makes
// through the hosted exec, the same bytes over a Unix-domain socket pair,
// and the floor of two processes handing a flag back and forth in shared
// memory, once sleeping on a futex and once spinning. The exec and the
// socket pair are measured once more on a machine loaded with one busy
// process per processor, with the processor time both sides use. The exec
// and the spinning floor are also measured in pairs, in turn, with the
// context switches of the exec's two sides: an exchange whose sides both
// sleep for every message switches about twice per round trip, one whose
// sides see each other's messages while they spin almost never.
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
#include <cstdio>
#include <cstring>

#include <proto/exec.h>

#include "bench/benchmarks.h"
#include "bench/exchanges.h"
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

// The exchange of a request with an echo peer on a public exec port of
// its own, from a pool and a reply port of the sender's.
class ExecExchange {
public:
    ExecExchange()
        : portName_(UniquePortName("BenchEcho")),
          peer_({"exec", portName_}),
          pool_(CreatePool(MEMF_CLEAR, 2048, 256)),
          replyPort_(CreateMsgPort()) {}
    ~ExecExchange() {
        if (replyPort_ != nullptr) DeleteMsgPort(replyPort_);
        if (pool_ != nullptr) DeletePool(pool_);
    }
    ExecExchange(const ExecExchange&) = delete;
    ExecExchange& operator=(const ExecExchange&) = delete;
    bool Ready() const { return peer_.Ready() && pool_ != nullptr && replyPort_ != nullptr; }
    const Peer& Partner() const { return peer_; }
    bool RoundTrip() { return ExecRoundTrip(pool_, replyPort_, portName_.c_str(), CODE_TIME); }

private:
    std::string portName_;
    Peer peer_;
    APTR pool_;
    MsgPort* replyPort_;
};

void MeasureExec(benchmark::State& state, Machine machine) {
    ExecExchange exchange;
    if (!exchange.Ready())
        Fail(state, kExecNames.Of(machine), "the exec peer or the sender's pool and port could not be made");
    else
        TimeRoundTrips(state, kExecNames, machine, exchange.Partner(), [&] { return exchange.RoundTrip(); });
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

// A page shared with a peer that serves it (bench-peer `mode`), which
// stops once the word at `quitOffset` says kFlagQuit; it is woken there,
// should it sleep on it.
class PagePeer {
public:
    PagePeer(const char* mode, std::size_t quitOffset)
        : quitOffset_(quitOffset), memory_(memfd_create(mode, MFD_CLOEXEC)) {
        if (memory_ < 0 || ftruncate(memory_, kSharedPageBytes) != 0) return;
        void* mapped = mmap(nullptr, kSharedPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory_, 0);
        if (mapped == MAP_FAILED) return;
        page_ = mapped;
        peer_.emplace(std::vector<std::string>{mode}, memory_);
    }
    ~PagePeer() {
        if (page_ != nullptr) {
            auto* quit = reinterpret_cast<std::uint32_t*>(static_cast<char*>(page_) + quitOffset_);
            std::atomic_ref<std::uint32_t>(*quit).store(kFlagQuit, std::memory_order_release);
            Futex(quit, FUTEX_WAKE, 1, nullptr);
            peer_.reset();
            munmap(page_, kSharedPageBytes);
        }
        if (memory_ >= 0) close(memory_);
    }
    PagePeer(const PagePeer&) = delete;
    PagePeer& operator=(const PagePeer&) = delete;
    bool Ready() const { return peer_ && peer_->Ready(); }
    const Peer& Partner() const { return *peer_; }
    template <typename Layout>
    Layout* Page() const {
        return static_cast<Layout*>(page_);
    }

private:
    std::size_t quitOffset_;
    int memory_;
    void* page_ = nullptr;
    std::optional<Peer> peer_;
};

// A flag in a shared page and the peer that hands it back, sleeping on
// its futex or spinning.
class FlagExchange {
public:
    explicit FlagExchange(bool spin) : spin_(spin), page_(spin ? "spin" : "futex", 0) {}
    bool Ready() const { return page_.Ready(); }
    const Peer& Partner() const { return page_.Partner(); }
    bool RoundTrip() { return FlagRoundTrip(page_.Page<std::uint32_t>(), sent_, spin_); }

private:
    bool spin_;
    PagePeer page_;
    std::uint32_t sent_ = static_cast<std::uint32_t>(-1);  // the first one sent is 1
};

// The bare hand-over (HandOverPage) and the peer that answers it.
class HandOverExchange {
public:
    HandOverExchange() : page_("handover", offsetof(HandOverPage, daemon) + offsetof(HandOverBox, signal)) {}
    bool Ready() const { return page_.Ready(); }
    const Peer& Partner() const { return page_.Partner(); }
    bool RoundTrip() {
        auto* page = page_.Page<HandOverPage>();
        std::memset(&page->request, 0, sizeof page->request);
        std::memset(page->text, 0, sizeof page->text);
        page->request.RequestKind = CONTROL_REQUEST_KIND;
        page->request.CommandCode = CODE_TIME;
        page->daemon.head = kHandOverRequest;
        std::atomic_ref<std::uint32_t>(page->daemon.signal).store(1, std::memory_order_release);
        std::atomic_ref<std::uint32_t> answered(page->sender.signal);
        while (answered.load(std::memory_order_acquire) == 0) _mm_pause();
        answered.store(0, std::memory_order_relaxed);
        const auto* reply = reinterpret_cast<const ControlRequest*>(reinterpret_cast<char*>(page) + page->sender.head);
        return reply->ResultStatus == 0 && reply->ResultNumber == kAnswerNumber && page->text[0] != '\0';
    }

private:
    PagePeer page_;
};

void MeasureFutexFlag(benchmark::State& state) {
    constexpr RoundTripNames kFutexNames{"roundtrip/futex-flag", "", ""};
    FlagExchange exchange(false);
    if (!exchange.Ready())
        Fail(state, kFutexNames.idle, "the flag peer did not start");
    else
        TimeRoundTrips(state, kFutexNames, Machine::Idle, exchange.Partner(), [&] { return exchange.RoundTrip(); });
}

// Above this many context switches per round trip, both sides of an
// exchange slept for (nearly) every message: that takes two per round
// trip, while sides that see each other's messages within their spin take
// a few per thousand.
constexpr double kAsleepSwitchesPerRoundTrip = 0.5;

// The round trips of one block, and the context switches per round trip
// of its two sides.
struct Block {
    std::vector<double> samples;
    double switchesPerRoundTrip = 0;
};

std::optional<double> SwitchesWith(const Peer& peer) {
    const auto own = ContextSwitches(0);
    const auto peers = ContextSwitches(peer.Pid());
    if (!own || !peers) return std::nullopt;
    return *own + *peers;
}

// A fresh exchange of the kind, warmed up, then `count` timed round trips.
template <typename Exchange, typename... Arguments>
std::optional<Block> TimeBlock(int count, Arguments... arguments) {
    Exchange exchange(arguments...);
    if (!exchange.Ready()) return std::nullopt;
    for (int i = 0; i < kWarmUpRoundTrips; ++i)
        if (!exchange.RoundTrip()) return std::nullopt;
    Block block;
    block.samples.reserve(static_cast<std::size_t>(count));
    const auto before = SwitchesWith(exchange.Partner());
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!exchange.RoundTrip()) return std::nullopt;
        block.samples.push_back(NanosecondsBetween(start, Clock::now()));
    }
    const auto after = SwitchesWith(exchange.Partner());
    if (!before || !after) return std::nullopt;
    block.switchesPerRoundTrip = (*after - *before) / count;
    return block;
}

// Pairs of blocks: the exec round trip with an echo peer and the spinning
// flag floor, in turn, the first of each pair alternating, each pair
// followed by a block of the bare hand-over. Each block's median and 99th
// percentile are one repetition of its side, so that the table's ratio is
// the median of the pairs'. An exec block whose sides slept for every
// message is counted, and said on standard error.
void MeasureIdlePairs(benchmark::State& state) {
    constexpr const char* kExec = "roundtrip/pair-exec";
    constexpr const char* kSpin = "roundtrip/pair-spin-flag";
    constexpr const char* kHandOver = "roundtrip/pair-handover";
    const int count = CurrentSizes().pairRoundTrips;
    ArmWatchdog("roundtrip/idle-pairs", kWatchdogSeconds);
    int pair = 0;
    for (auto _ : state) {
        std::optional<Block> exec;
        std::optional<Block> spin;
        for (int turn = 0; turn < 2; ++turn) {
            if ((pair + turn) % 2 == 0)
                exec = TimeBlock<ExecExchange>(count);
            else
                spin = TimeBlock<FlagExchange>(count, true);
        }
        const std::optional<Block> handOver = TimeBlock<HandOverExchange>(count);
        if (!exec || !spin || !handOver) {
            Fail(state, !exec ? kExec : !spin ? kSpin : kHandOver, "a round trip of the pair went unanswered");
            break;
        }
        RecordSample("roundtrip/pair-exec-p50", Percentile(exec->samples, 50));
        RecordSample("roundtrip/pair-exec-p99", Percentile(exec->samples, 99));
        RecordSample("roundtrip/pair-spin-flag-p50", Percentile(spin->samples, 50));
        RecordSample("roundtrip/pair-spin-flag-p99", Percentile(spin->samples, 99));
        RecordSample("roundtrip/pair-handover-p50", Percentile(handOver->samples, 50));
        RecordSample("roundtrip/pair-exec-switches", exec->switchesPerRoundTrip);
        const bool asleep = exec->switchesPerRoundTrip > kAsleepSwitchesPerRoundTrip;
        RecordSample("roundtrip/pair-exec-asleep", asleep ? 1 : 0);
        if (asleep)
            std::fprintf(stderr,
                         "bench: idle round trip, pair %d: both sides slept for every message "
                         "(%.2f context switches per round trip, median %.0f ns)\n",
                         pair, exec->switchesPerRoundTrip, Percentile(exec->samples, 50));
        ++pair;
    }
    DisarmWatchdog();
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

std::optional<int> Peer::WaitEnd(std::chrono::milliseconds timeout) {
    if (!child_) return std::nullopt;
    const auto status = WaitExit(*child_, timeout);
    child_.reset();
    return status;
}

StartGate::StartGate() {
    if (pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
}

StartGate::~StartGate() {
    Open();
    if (ends_[0] >= 0) close(ends_[0]);
}

void StartGate::Open() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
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
    add("roundtrip/futex-flag", MeasureFutexFlag);
    benchmark::RegisterBenchmark("roundtrip/idle-pairs", MeasureIdlePairs)
        ->Iterations(sizes.idlePairs)
        ->Repetitions(sizes.repetitions)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace bench
