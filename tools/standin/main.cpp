// horalux-standin: attaches to the hosted machine, sets up the control and
// the log side and runs one loop on their signals until SIGINT or SIGTERM
// (Ctrl-C on its task), or until its records are back with
// --exit-when-done.
#include "standin.h"

#include <dos/dos.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace standin;

namespace {

using namespace std::chrono_literals;

// Bounds of the sleep between two looks while polling: short while things
// move, longer while nothing comes.
inline constexpr auto kShortestPoll = 50us;
inline constexpr auto kLongestPoll = 5ms;

Options gOptions;
bool Attached = false;

void Cleanup() {
    if (!Attached) return;
    CloseControlSide();
    CloseLogSide();
    hosted::Detach();
    Attached = false;
}

void OnTerminate(int) { hosted::RaiseBreak(); }

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    // A reader of standard output that went away must not end the tool.
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

bool WriteReadyFile(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const std::string line = "ready pid=" + std::to_string(getpid()) + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    if (!written) error = "cannot write '" + path + "'";
    return written;
}

// Takes the signals of `mask` that are set, without blocking; sleeps a
// little when none is, longer each time nothing comes.
ULONG PollSignals(ULONG mask, std::chrono::microseconds& pause) {
    const ULONG got = SetSignal(0, mask) & mask;
    if (got != 0) {
        pause = kShortestPoll;
        return got;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPoll);
    return 0;
}

int RunEventLoop() {
    const ULONG mask = ControlSignal() | LogSignals() | SIGBREAKF_CTRL_C;
    std::chrono::microseconds pause = kShortestPoll;
    int exitStatus = kExitOk;
    if (!StepLogSide(exitStatus)) return exitStatus;
    for (;;) {
        const ULONG got = LogSideNeedsPolling() ? PollSignals(mask, pause) : Wait(mask);
        if (got & SIGBREAKF_CTRL_C) return kExitOk;
        if (got & ControlSignal()) ServeControlRequests();
        if (!StepLogSide(exitStatus)) return exitStatus;
    }
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "horalux-standin: %s\n", message.c_str());
    Cleanup();
    return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    switch (ParseOptions(argc, argv, gOptions)) {
    case ParseOutcome::Help: PrintHelp(); return kExitOk;
    case ParseOutcome::UsageError: return kExitUsage;
    case ParseOutcome::Run: break;
    }
    std::string error;
    std::vector<PostLine> lines;
    if (gOptions.postPath && !ReadPostLines(*gOptions.postPath, gOptions.escapes, lines, error))
        return Fail(error);
    if (!hosted::Attach(argc, argv, error))
        return Fail("cannot attach to the hosted machine: " + error);
    Attached = true;
    InstallSignalHandlers();
    if (!OpenControlSide(gOptions, error) || !OpenLogSide(gOptions, std::move(lines), error))
        return Fail(error);
    if (!gOptions.readyPath.empty() && !WriteReadyFile(gOptions.readyPath, error))
        return Fail(error);
    const int status = RunEventLoop();
    Cleanup();
    return status;
}
