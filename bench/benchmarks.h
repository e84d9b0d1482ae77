// The benchmarks, registered with Google Benchmark at start-up with the
// sizes of this run, and what they share.
#pragma once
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

private:
    std::optional<Child> child_;
    bool ready_ = false;
};

// The name of a port private to this benchmark process.
std::string UniquePortName(const char* stem);

// Polls under Forbid until a public port of that name exists, at most
// `timeout`.
bool WaitForPublicPort(const char* name, std::chrono::milliseconds timeout);

}  // namespace bench
