// Child processes of the benchmarks: started with the tests' launcher,
// waited for through a pidfd with a bound, and never left behind.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using namespace std::chrono_literals;

struct SpawnOptions {
    std::string stdoutPath = "/dev/null";
    int stdoutFd = -1;                 // used instead of stdoutPath when >= 0
    int passFd = -1;                   // becomes the child's file descriptor 3
    std::vector<std::string> env;      // extra NAME=VALUE entries
};

inline SpawnOptions WritingTo(std::string stdoutPath, std::vector<std::string> env = {}) {
    SpawnOptions options;
    options.stdoutPath = std::move(stdoutPath);
    options.env = std::move(env);
    return options;
}

struct Child {
    pid_t pid = -1;
    int pidfd = -1;
};

// Starts `argv` with standard input /dev/null and standard error inherited.
// Returns nothing when the program could not be started.
std::optional<Child> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits at most `timeout` for the child to end and reaps it. Returns its
// exit status, or nothing when it was killed by a signal or outlived the
// bound (then it is killed).
std::optional<int> WaitExit(Child& child, std::chrono::milliseconds timeout);

// Sends `signal`, waits at most `timeout`, then kills. Returns the exit
// status as WaitExit does.
std::optional<int> Stop(Child& child, int signal, std::chrono::milliseconds timeout = 5s);

// The peak resident set (VmHWM) of a running child in KiB, or nothing.
std::optional<long> PeakResidentKiB(const Child& child);

// A bound on a whole benchmark repetition, for the waits that have no
// time-out of their own (exec's Wait, spinning on a flag): when `seconds`
// pass before Disarm, every child still running is killed and the run
// ends with a message naming `what`.
void ArmWatchdog(const char* what, int seconds);
void DisarmWatchdog();

}  // namespace bench
