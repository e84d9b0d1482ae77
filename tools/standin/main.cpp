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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace standin;

namespace {

using namespace std::chrono_literals;

// The ticker: while the log side must look around without a signal to
// wake it (waiting for the viewer to appear, or for replies from a viewer
// that may die with records), a thread signals the task at this interval,
// so that the loop still sleeps in Wait and wakes at once on a reply.
// Signal only sets bits on the task and wakes it, so a second thread of
// the same process may call it.
inline constexpr auto kTickInterval = 10ms;

std::thread TickerThread;
std::atomic<bool> TickerStop{false};
std::atomic<bool> TickerArmed{false};
BYTE TickBit = -1;

void RunTicker(Task* task, ULONG tickSignal) {
    while (!TickerStop.load()) {
        std::this_thread::sleep_for(kTickInterval);
        if (TickerArmed.load()) Signal(task, tickSignal);
    }
}

bool StartTicker(std::string& error) {
    TickBit = AllocSignal(-1);
    if (TickBit < 0) {
        error = "no free signal for the ticker";
        return false;
    }
    TickerThread = std::thread(RunTicker, FindTask(nullptr), 1UL << TickBit);
    return true;
}

void StopTicker() {
    if (TickerThread.joinable()) {
        TickerStop.store(true);
        TickerThread.join();
    }
    if (TickBit >= 0) FreeSignal(TickBit);
    TickBit = -1;
}

Options gOptions;
bool Attached = false;

void Cleanup() {
    if (!Attached) return;
    StopTicker();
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

int RunEventLoop() {
    const ULONG tickSignal = TickBit >= 0 ? 1UL << TickBit : 0;
    const ULONG mask = ControlSignal() | LogSignals() | tickSignal | SIGBREAKF_CTRL_C;
    int exitStatus = kExitOk;
    for (;;) {
        if (!StepLogSide(exitStatus)) return exitStatus;
        TickerArmed.store(LogSideNeedsPolling());
        const ULONG got = Wait(mask);
        if (got & SIGBREAKF_CTRL_C) return kExitOk;
        if (got & ControlSignal()) ServeControlRequests();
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
    const bool posting = gOptions.postPath || gOptions.floodCount;
    if (!OpenControlSide(gOptions, error) || !OpenLogSide(gOptions, std::move(lines), error) ||
        (posting && !StartTicker(error)))
        return Fail(error);
    if (!gOptions.readyPath.empty() && !WriteReadyFile(gOptions.readyPath, error))
        return Fail(error);
    const int status = RunEventLoop();
    Cleanup();
    return status;
}
