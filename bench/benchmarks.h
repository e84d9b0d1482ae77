// The benchmarks, registered with Google Benchmark at start-up with the
// sizes of this run, and what they share.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/spawn.h"

namespace bench {

void RegisterRoundTrips();
void RegisterWholeProcess();
void RegisterCrowds();
void RegisterLogFlow();
void RegisterIdle();

// Where the programs of this build are.
std::string ProgramPath(const std::string& name);

// An echo peer (bench-peer MODE ARGS...) that has said it is ready;
// stopped when the object goes.
class Peer {
public:
    Peer(const std::vector<std::string>& arguments, int channelFd = -1);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool Ready() const { return ready_; }
    pid_t Pid() const { return child_ ? child_->pid : -1; }
    // Waits at most `timeout` for the peer to end by itself; its exit
    // status, or nothing when it was killed or outlived the bound.
    std::optional<int> WaitEnd(std::chrono::milliseconds timeout);

private:
    std::optional<Child> child_;
    bool ready_ = false;
};

// How many processors this process may run on (its affinity mask).
int UsableProcessors();

// Processor time used so far, in nanoseconds, from the scheduler's own
// account (/proc/.../schedstat): of process `pid`, or with 0 of the
// calling thread. Nothing when it cannot be read.
std::optional<double> ProcessorNanoseconds(pid_t pid);
// Context switches so far, voluntary and involuntary together, of process
// `pid` or with 0 of the calling thread (/proc/.../status).
std::optional<double> ContextSwitches(pid_t pid);

// One busy process per usable processor, each a loop without system calls,
// as a machine loaded by compute jobs. They end when the object goes, and
// each ends itself after `bound` in any case.
class BusyLoad {
public:
    explicit BusyLoad(std::chrono::seconds bound);
    bool Running() const { return running_; }

private:
    std::vector<std::unique_ptr<Peer>> busy_;
    bool running_ = false;
};

// A pipe whose closing starts many processes at once: each gets the reading
// end as its descriptor 3 (Peer's channel) and reads until the end of the
// pipe, which comes when Open closes the writing end.
class StartGate {
public:
    StartGate();
    ~StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    int ReadingEnd() const { return ends_[0]; }
    void Open();

private:
    int ends_[2] = {-1, -1};
};

// The name of a port private to this benchmark process.
std::string UniquePortName(const char* stem);

// Polls under Forbid until a public port of that name exists, at most
// `timeout`.
bool WaitForPublicPort(const char* name, std::chrono::milliseconds timeout);

}  // namespace bench
