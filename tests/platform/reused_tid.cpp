// reused_tid PEER TID: a holder of the machine lock killed inside Forbid,
// and the next taker with the holder's very thread ID, as a PID wrap
// would give it. It runs in a PID namespace and a /dev/shm of its own
// and its /proc (with a user namespace of its own when it is not run as
// root), where
// clone3 can ask for a TID:
//   1. `PEER publish ExecTestKeeper` keeps the machine in use;
//   2. `PEER forbid FILE`, started with TID, prints "held" and is killed;
//   3. `PEER addport ExecTestAfterKill`, started with TID again.
// Prints "taker: <exit code>" and the taker's output, and ends with 0; a
// step that cannot be made prints one line on standard error and ends
// with 2. Everything ends within 20 s. The processes end with _exit: a
// leak check at exit cannot stop the world across the new namespace.
#include <fcntl.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kBoundSeconds = 20;

[[noreturn]] void Refuse(const char* why) {
    std::fprintf(stderr, "reused_tid: %s: %s\n", why, std::strerror(errno));
    _exit(2);
}

void WriteText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) Refuse(path);
    close(fd);
}

// Root enters the namespaces as it is; another user maps itself into a
// user namespace of its own first, which gives it the right to.
void EnterNamespaces() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const int userFlag = uid == 0 ? 0 : CLONE_NEWUSER;
    if (unshare(userFlag | CLONE_NEWNS | CLONE_NEWPID) != 0) Refuse("unshare");
    if (userFlag != 0) {
        WriteText("/proc/self/setgroups", "deny");
        WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Refuse("mount --make-rprivate /");
    if (mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0) Refuse("mount /dev/shm");
}

struct Child {
    pid_t pid;
    int out;  // read end of its standard output
};

// Starts `argv` with TID `tid` (0: any), its standard output on a pipe.
Child Start(const std::vector<std::string>& argv, pid_t tid) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) Refuse("pipe");
    clone_args args{};
    args.exit_signal = SIGCHLD;
    if (tid != 0) {
        args.set_tid = reinterpret_cast<std::uintptr_t>(&tid);
        args.set_tid_size = 1;
    }
    const long pid = syscall(SYS_clone3, &args, sizeof args);
    if (pid < 0) Refuse("clone3 with a TID of its choice");
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char*> words;
        for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
        words.push_back(nullptr);
        execv(words[0], words.data());
        _exit(127);
    }
    close(pipeFds[1]);
    return {static_cast<pid_t>(pid), pipeFds[0]};
}

// Reads until `text` has come, or the output ends; what came.
std::string ReadUntil(const Child& child, const std::string& text) {
    std::string seen;
    char buffer[256];
    while (seen.find(text) == std::string::npos) {
        const ssize_t got = read(child.out, buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    return seen;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) Refuse("waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int RunScenario(const std::string& peer, pid_t tid) {
    const Child keeper = Start({peer, "publish", "ExecTestKeeper"}, 0);
    if (ReadUntil(keeper, "published").find("published") == std::string::npos) Refuse("the keeper did not start");
    const Child holder = Start({peer, "forbid", "/nonexistent/never"}, tid);
    if (ReadUntil(holder, "held").find("held") == std::string::npos) Refuse("the holder did not take Forbid");
    kill(holder.pid, SIGKILL);
    ExitCodeOf(holder.pid);
    const Child taker = Start({peer, "addport", "ExecTestAfterKill"}, tid);
    const std::string out = ReadUntil(taker, "\n\n");
    std::printf("taker: %d\n%s", ExitCodeOf(taker.pid), out.c_str());
    std::fflush(stdout);
    kill(keeper.pid, SIGINT);
    ExitCodeOf(keeper.pid);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reused_tid PEER TID\n");
        _exit(2);
    }
    alarm(kBoundSeconds);
    EnterNamespaces();
    // The first child is the namespace's init: its end ends every other.
    const pid_t init = fork();
    if (init < 0) Refuse("fork");
    if (init == 0) {
        alarm(kBoundSeconds);
        // The namespace's own /proc, where its processes find themselves.
        if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) Refuse("mount /proc");
        _exit(RunScenario(argv[1], static_cast<pid_t>(std::atoi(argv[2]))));
    }
    _exit(ExitCodeOf(init) == 0 ? 0 : 2);
}
