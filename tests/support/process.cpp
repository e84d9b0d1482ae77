/*
 * Starts programs with their output in temporary files and polls, in steps of a millisecond, until
 * they end or a condition holds. Files let a test read the text while the program still runs, and
 * no program stalls on a full pipe. Each started process is reaped once, by Running(), Wait() or
 * the destructor; reaped_ records it, because the system may then give the process id to another
 * process, which must not be signalled or waited for.
 */
#include "process.h"

#include "launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// mkstemp fills in the XXXXXX in place and creates the file, so the name stays taken after the
// close. The caller has to unlink it.
std::string NewTempPath(const char* stem) {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/" + stem + "XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return tmpl;
}

}  // namespace

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The condition is tested before the clock, so even a zero time-out tests it once. The bound does
// not interrupt a condition that itself blocks.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

Process::Process(const std::vector<std::string>& argv, const RunOptions& options) : argv_(argv) {
    outPath_ = NewTempPath("out");
    errPath_ = NewTempPath("err");
    LaunchOptions launch;
    if (options.stdinText) {
        launch.stdinPath = NewTempPath("in");
        WriteFile(launch.stdinPath, *options.stdinText);
    }
    launch.stdoutPath = outPath_;
    launch.stdoutFd = options.stdoutFd;
    launch.closeStdout = options.closeStdout;
    launch.stderrPath = errPath_;
    launch.env = options.env;
    pid_ = Launch(argv_, launch);
    if (options.stdinText) unlink(launch.stdinPath.c_str());
    if (pid_ < 0) throw std::runtime_error("cannot start " + argv_[0]);
}
Process::~Process() {
    if (!reaped_) {
        // SIGKILL cannot be caught or ignored, so the waitpid without a time limit does not depend
        // on the program's cooperation.
        kill(static_cast<pid_t>(pid_), SIGKILL);
        waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

void Process::SendSignal(int signal) const {
    if (!reaped_) kill(static_cast<pid_t>(pid_), signal);
}

bool Process::SignalPending(int signal) const {
    // The masks of signals pending for the thread and for the whole process.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    // Signal n is bit n - 1 of the mask: SIGTERM, 15, is bit 14, or 0x4000.
    const unsigned long long bit = 1ULL << (signal - 1);
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigPnd:") && !line.starts_with("ShdPnd:")) continue;
        // Both labels are seven characters long; what follows is a tab, which stoull skips, and
        // the mask in hexadecimal.
        if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
    }
    return false;
}

std::string Process::WaitChannel() const {
    return ReadFile("/proc/" + std::to_string(pid_) + "/wchan");
}

bool Process::SleepsOnALock() const {
    const std::string channel = WaitChannel();
    return channel.find("futex") != std::string::npos;
}

bool Process::Running() {
    if (reaped_) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child has not ended. The call that sees the end
    // also consumes the status, so it is kept in result_ for a later Wait(). An exit with 3 gives
    // exitCode 3 and signal 0; a death by SIGKILL gives -1 and 9.
    if (waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == 0) return true;
    reaped_ = true;
    result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return false;
}

RunResult Process::Wait(std::chrono::milliseconds timeout) {
    // When the process ends in time, Running() has already filled in the status, and only the
    // time-out branch sets it here. A second Wait() returns the same status at once and reads the
    // files again.
    if (!WaitUntil([&] { return !Running(); }, timeout)) {
        kill(static_cast<pid_t>(pid_), SIGKILL);
        int status = 0;
        waitpid(static_cast<pid_t>(pid_), &status, 0);
        reaped_ = true;
        result_.timedOut = true;
        result_.exitCode = -1;
        result_.signal = SIGKILL;
    }
    result_.out = ReadFile(outPath_);
    result_.err = ReadFile(errPath_);
    return result_;
}

std::string Process::OutputSoFar() const { return ReadFile(outPath_); }

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
    Process process(argv, options);
    return process.Wait(options.timeout);
}

std::vector<std::string> AsNobody(std::vector<std::string> argv) {
    const std::string id = std::to_string(NobodyId);
    // The words go in front, so setpriv is what gets started; it then executes the original
    // command in the same process, and signals sent to the process id reach the program itself.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
}

std::string Describe(const std::vector<std::string>& argv, const RunResult& result) {
    std::ostringstream s;
    s << "command:";
    // Brackets show where each argument begins and ends, even an empty one or one with spaces.
    for (const auto& a : argv) s << " [" << a << "]";
    s << "\nexit code: " << result.exitCode;
    if (result.signal) s << " (signal " << result.signal << ")";
    if (result.timedOut) s << " (timed out)";
    s << "\n--- stdout ---\n" << result.out << "--- stderr ---\n" << result.err << "---\n";
    return s.str();
}

namespace {

// Polls `condition` like WaitUntil, but stops as soon as `process` has
// ended; then looks once more, since the process may have made it hold
// just before its end.
bool WaitWhileRunning(Process& process, const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout) {
    WaitUntil([&] { return condition() || !process.Running(); }, timeout);
    return condition();
}

}  // namespace

bool WaitForFile(Process& writer, const std::string& path, std::chrono::milliseconds timeout) {
    return WaitWhileRunning(
        writer,
        [&] {
            // A file can exist before its text is written, so size 0 counts as not ready.
            std::error_code ec;
            return std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0;
        },
        timeout);
}

bool WaitForOutput(Process& process, const std::string& text, std::chrono::milliseconds timeout) {
    return WaitWhileRunning(
        process, [&] { return process.OutputSoFar().find(text) != std::string::npos; }, timeout);
}

LostOutput::LostOutput(Kind kind) {
    if (kind == DiskFull) {
        fd_ = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            // With the only read end closed, a write to the other end raises SIGPIPE, or fails
            // with EPIPE where that signal is ignored. If pipe2 fails, fd_ stays -1 and the check
            // below throws.
            close(ends[0]);
            fd_ = ends[1];
        }
    }
    if (fd_ < 0) throw std::runtime_error("cannot make a lost standard output");
}

LostOutput::~LostOutput() { close(fd_); }

// The options carry only the descriptor's number, so this object must live until the process has
// been started.
RunOptions LostOutput::Options() const {
    RunOptions options;
    options.stdoutFd = fd_;
    return options;
}

TempDir::TempDir() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/chronavel-testXXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would terminate the test program.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
