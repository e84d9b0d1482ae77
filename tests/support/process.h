// Running the project's programs as separate processes from tests, with a
// bound on every wait: a program that hangs fails the test, it never hangs
// the run.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

struct RunOptions {
    std::optional<std::string> stdinText;   // nothing: standard input is /dev/null
    std::chrono::milliseconds timeout = 20s;
    std::vector<std::string> env;           // extra NAME=VALUE entries
    bool closeStdout = false;               // start with file descriptor 1 closed
    int stdoutFd = -1;                      // standard output on this descriptor
};

struct RunResult {
    int exitCode = -1;      // exit status, or -1 when killed by a signal
    int signal = 0;         // the signal that ended it, if any
    bool timedOut = false;  // killed because it outlived its bound
    std::string out;
    std::string err;
};

// Everything about a run, for a failing assertion's message.
std::string Describe(const std::vector<std::string>& argv, const RunResult& result);

// A started process whose output goes to files until it is waited for.
class Process {
public:
    Process(const std::vector<std::string>& argv, const RunOptions& options = {});
    ~Process();  // kills and reaps the process if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void SendSignal(int signal) const;
    // Whether `signal` was sent and has not been delivered yet.
    bool SignalPending(int signal) const;
    // Where in the kernel the process sleeps (a name with "futex" in it
    // on a lock), or "0" while it runs.
    std::string WaitChannel() const;
    // Whether it sleeps on a lock.
    bool SleepsOnALock() const;
    bool Running();
    // Waits at most `timeout`; kills the process when it is exceeded.
    RunResult Wait(std::chrono::milliseconds timeout = 20s);
    // Standard output so far.
    std::string OutputSoFar() const;
    long Pid() const { return pid_; }
    const std::vector<std::string>& Argv() const { return argv_; }

private:
    std::vector<std::string> argv_;
    long pid_ = -1;
    bool reaped_ = false;
    RunResult result_;
    std::string outPath_, errPath_;
};

// The user nobody, whom tests run as root use to act as another user.
inline constexpr unsigned NobodyId = 65534;
// `argv` run as the user nobody (setpriv: its uid and gid, no other groups).
std::vector<std::string> AsNobody(std::vector<std::string> argv);

// The default options with another bound.
inline RunOptions WithTimeout(std::chrono::milliseconds timeout) {
    RunOptions options;
    options.timeout = timeout;
    return options;
}

// Runs to the end, within options.timeout.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Polls `condition` until it holds, at most `timeout`; whether it did.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);
// Polls until `path`, which `writer` is to write, exists and is not
// empty, at most `timeout`. Fails as soon as `writer` has ended without
// it: a process that died at its start costs no time-out.
bool WaitForFile(Process& writer, const std::string& path, std::chrono::milliseconds timeout = 10s);
// Polls until `text` appears in the process's output so far, at most
// `timeout`; fails as soon as the process has ended without writing it.
bool WaitForOutput(Process& process, const std::string& text,
                   std::chrono::milliseconds timeout = 10s);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A standard output where nothing printed arrives, for RunOptions.stdoutFd:
// /dev/full, on which every write fails with a full disk, or a pipe whose
// reader has gone. Closed when the object goes.
class LostOutput {
public:
    enum Kind { DiskFull, GonePipe };
    explicit LostOutput(Kind kind);
    ~LostOutput();
    LostOutput(const LostOutput&) = delete;
    LostOutput& operator=(const LostOutput&) = delete;
    int fd() const { return fd_; }
    // RunOptions with standard output here.
    RunOptions Options() const;

private:
    int fd_ = -1;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testsupport
