#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

std::string NewTempPath(const char* stem) {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/" + stem + "XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return tmpl;
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& entry : extra) {
        const auto name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(entry);
    }
    return env;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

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

Process::Process(const std::vector<std::string>& argv, const RunOptions& options) : argv_(argv) {
    outPath_ = NewTempPath("out");
    errPath_ = NewTempPath("err");
    std::string inPath = "/dev/null";
    if (options.stdinText) {
        inPath = NewTempPath("in");
        WriteFile(inPath, *options.stdinText);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    if (options.closeStdout)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Start with the default signal dispositions, whatever the test runner set.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    auto args = argv_;
    auto env = MergedEnvironment(options.env);
    auto cargs = CStrings(args);
    auto cenv = CStrings(env);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, cargs[0], &actions, &attr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (options.stdinText) unlink(inPath.c_str());
    if (rc != 0) throw std::runtime_error("cannot start " + argv_[0]);
    pid_ = pid;
}

Process::~Process() {
    if (!reaped_) {
        kill(static_cast<pid_t>(pid_), SIGKILL);
        waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

void Process::SendSignal(int signal) const {
    if (!reaped_) kill(static_cast<pid_t>(pid_), signal);
}

bool Process::Running() {
    if (reaped_) return false;
    int status = 0;
    if (waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == 0) return true;
    reaped_ = true;
    result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return false;
}

RunResult Process::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(static_cast<pid_t>(pid_), SIGKILL);
            int status = 0;
            waitpid(static_cast<pid_t>(pid_), &status, 0);
            reaped_ = true;
            result_.timedOut = true;
            result_.exitCode = -1;
            result_.signal = SIGKILL;
            break;
        }
        std::this_thread::sleep_for(1ms);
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
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
}

std::string Describe(const std::vector<std::string>& argv, const RunResult& result) {
    std::ostringstream s;
    s << "command:";
    for (const auto& a : argv) s << " [" << a << "]";
    s << "\nexit code: " << result.exitCode;
    if (result.signal) s << " (signal " << result.signal << ")";
    if (result.timedOut) s << " (timed out)";
    s << "\n--- stdout ---\n" << result.out << "--- stderr ---\n" << result.err << "---\n";
    return s.str();
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

bool WaitForOutput(Process& process, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (process.OutputSoFar().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TempDir::TempDir() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/chronavel-testXXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
