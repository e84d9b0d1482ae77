/*
 * Starts child processes, waits for them with a time limit and stops them. Spawn enters each pid
 * in a locked set, and WaitExit, which Stop also ends in, reaps the child and takes it out again.
 * A background thread compares the armed deadline with the steady clock and, once it has passed,
 * kills the children still in the set and ends the whole process.
 */
#include "spawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "launch.h"

namespace bench {

namespace {

std::mutex ChildrenLock;
std::set<pid_t> RunningChildren;

std::atomic<long> WatchdogDeadline{0};  // steady-clock seconds, 0: disarmed
// Only the pointer is kept, so the text must stay valid while the watchdog is armed.
std::atomic<const char*> WatchdogWhat{""};

long SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void KillRunningChildren() {
    std::lock_guard guard(ChildrenLock);
    for (pid_t pid : RunningChildren) kill(pid, SIGKILL);
}

void WatchdogLoop() {
    for (;;) {
        std::this_thread::sleep_for(100ms);
        const long deadline = WatchdogDeadline.load();
        // Whole seconds, compared strictly: armed at 100 for 120 seconds, it fires once the clock
        // reads 221, never early.
        if (deadline != 0 && SteadySeconds() > deadline) {
            std::fprintf(stderr, "bench: %s did not finish in time; stopping\n", WatchdogWhat.load());
            KillRunningChildren();
            _exit(3);
        }
    }
}

void StartWatchdogOnce() {
    static std::once_flag started;
    std::call_once(started, [] { std::thread(WatchdogLoop).detach(); });
}

void Forget(Child& child) {
    {
        std::lock_guard guard(ChildrenLock);
        RunningChildren.erase(child.pid);
    }
    if (child.pidfd >= 0) close(child.pidfd);
    child = Child{};
}

}  // namespace

std::optional<Child> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    testsupport::LaunchOptions launch;
    launch.stdoutPath = options.stdoutPath;
    launch.stdoutFd = options.stdoutFd;
    launch.passFd = options.passFd;
    launch.env = options.env;
    const pid_t pid = testsupport::Launch(argv, launch);
    if (pid < 0) return std::nullopt;

    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    {
        std::lock_guard guard(ChildrenLock);
        RunningChildren.insert(pid);
    }
    return Child{pid, pidfd};
}

// Gives the exit code of a normal exit only; a timeout or death by signal gives nullopt. The child
// is reaped in either case.
std::optional<int> WaitExit(Child& child, std::chrono::milliseconds timeout) {
    if (child.pid < 0) return std::nullopt;
    pollfd ready{child.pidfd, POLLIN, 0};
    // A pidfd turns readable when its process ends. Without one the poll is skipped and waitpid
    // blocks with no time limit.
    const int polled = child.pidfd >= 0 ? poll(&ready, 1, static_cast<int>(timeout.count())) : 1;
    if (polled == 0) kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    Forget(child);
    if (polled == 0 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

std::optional<int> Stop(Child& child, int signal, std::chrono::milliseconds timeout) {
    if (child.pid < 0) return std::nullopt;
    kill(child.pid, signal);
    return WaitExit(child, timeout);
}

// Call it before the child is reaped; an ended process no longer has the VmHWM line.
std::optional<long> PeakResidentKiB(const Child& child) {
    std::ifstream status("/proc/" + std::to_string(child.pid) + "/status");
    std::string field;
    while (status >> field) {
        if (field == "VmHWM:") {
            long kib = 0;
            if (status >> kib) return kib;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void ArmWatchdog(const char* what, int seconds) {
    StartWatchdogOnce();
    // The name goes in before the deadline, so the loop never reports a new deadline under the
    // previous name.
    WatchdogWhat.store(what);
    WatchdogDeadline.store(SteadySeconds() + seconds);
}

void DisarmWatchdog() { WatchdogDeadline.store(0); }

}  // namespace bench
