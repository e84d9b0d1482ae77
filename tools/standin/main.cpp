// horalux-standin: attaches to the hosted machine, sets up the control and
// the log side, posts its records if asked, and answers control requests
// until SIGINT or SIGTERM (Ctrl-C on its task), or until its records are
// back with --exit-when-done.
#include "standin.h"

#include <dos/dos.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace standin;

namespace {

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

int Fail(const std::string& message) {
    std::fprintf(stderr, "horalux-standin: %s\n", message.c_str());
    Cleanup();
    return kExitFailure;
}

}  // namespace

ULONG standin::WaitForSignals(ULONG signals) {
    const ULONG got = Wait(signals | ControlSignal() | SIGBREAKF_CTRL_C);
    if ((got & ControlSignal()) != 0) ServeControlRequests();
    return got;
}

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
    std::optional<int> status;
    if (Posting()) status = RunPosting();
    while (!status)
        if ((WaitForSignals(0) & SIGBREAKF_CTRL_C) != 0) status = kExitOk;
    Cleanup();
    return *status;
}
