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

// The name of a port private to this benchmark process.
std::string UniquePortName(const char* stem);

// Polls under Forbid until a public port of that name exists, at most
// `timeout`.
bool WaitForPublicPort(const char* name, std::chrono::milliseconds timeout);

}  // namespace bench
