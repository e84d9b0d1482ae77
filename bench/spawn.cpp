#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace bench {

namespace {

std::mutex ChildrenLock;
std::set<pid_t> RunningChildren;

std::atomic<long> WatchdogDeadline{0};  // steady-clock seconds, 0: disarmed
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

std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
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
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<std::string> args = argv;
    auto argPointers = CStrings(args);
    auto envPointers = CStrings(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // dup2 onto itself would keep close-on-exec: move a descriptor that
    // already is 3 out of the way first.
    int passed = options.passFd;
    if (passed == 3) passed = fcntl(passed, F_DUPFD_CLOEXEC, 10);
    if (passed >= 0) posix_spawn_file_actions_adddup2(&actions, passed, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0].c_str(), &actions, &attributes,
                                   argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (passed != options.passFd) close(passed);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return std::nullopt;

    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    {
        std::lock_guard guard(ChildrenLock);
        RunningChildren.insert(pid);
    }
    return Child{pid, pidfd};
}

std::optional<int> WaitExit(Child& child, std::chrono::milliseconds timeout) {
    if (child.pid < 0) return std::nullopt;
    pollfd ready{child.pidfd, POLLIN, 0};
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
    WatchdogWhat.store(what);
    WatchdogDeadline.store(SteadySeconds() + seconds);
}

void DisarmWatchdog() { WatchdogDeadline.store(0); }

}  // namespace bench
