// bench-peer: the other process of a round-trip benchmark. It answers
// requests as the daemon would, through one of four channels:
//   bench-peer exec PORTNAME   a public exec port of the hosted machine
//   bench-peer socket          a Unix-domain stream socket on descriptor 3
//   bench-peer futex           a flag in the shared page on descriptor 3,
//   bench-peer spin            waited for by futex or by spinning
//   bench-peer handover        the bare hand-over's page on descriptor 3
// or it loads one processor of a loaded benchmark:
//   bench-peer busy SECONDS    computes without a system call, at most
//                              SECONDS long
// It writes one byte to standard output once it is ready, and ends when the
// benchmark says so, when its channel closes or when the benchmark dies.
//
// For the benchmarks of many processes at once it is also one of many
// clients, or their server:
//   bench-peer loop COUNT PROGRAM ARGS...   runs PROGRAM COUNT times in a
//                                           row, as a shell loop does
//   bench-peer exec-client PORTNAME COUNT FILE   COUNT request round
//                                           trips through the hosted exec
//   bench-peer socket-client PATH COUNT FILE     the same over a Unix
//                                           socket
//   bench-peer socket-server PATH           answers the socket clients,
//                                           one thread, epoll
// A loop or client does its untimed preparation, then waits until its
// start gate on descriptor 3 (a pipe) closes, so that all of them start
// together. A client writes the nanoseconds of each timed round trip to
// FILE, one a line, once it has timed them all. Each ends with 0 when everything it ran or
// asked for succeeded.
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <immintrin.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <dos/dos.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include "bench/exchanges.h"
#include "bench/peerprotocol.h"
#include "control/commands.h"

namespace {

constexpr int kChannelFd = 3;

void SayReady() {
    const char byte = 'r';
    if (write(STDOUT_FILENO, &byte, 1) != 1) _exit(1);
}

int ServeExecPort(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string error;
    if (!hosted::Attach(argc, argv, error)) {
        std::fprintf(stderr, "bench-peer: %s\n", error.c_str());
        return 1;
    }
    const auto nameSize = static_cast<ULONG>(std::strlen(argv[2]) + 1);
    auto* name = static_cast<char*>(AllocMem(nameSize, MEMF_PUBLIC | MEMF_CLEAR));
    MsgPort* port = CreateMsgPort();
    if (name == nullptr || port == nullptr) return 1;
    std::memcpy(name, argv[2], nameSize);
    port->mp_Node.ln_Name = name;
    AddPort(port);
    SayReady();

    const ULONG portSignal = 1UL << port->mp_SigBit;
    for (;;) {
        const ULONG received = Wait(portSignal | SIGBREAKF_CTRL_C);
        while (Message* message = GetMsg(port)) {
            // Requests get the daemon's answer; log records go back as
            // they came, as the viewer replies them.
            if (message->mn_Length == sizeof(ControlRequest)) {
                auto* request = reinterpret_cast<ControlRequest*>(message);
                bench::WriteAnswer(request->ResultText, request->ResultNumber, request->ResultStatus);
            }
            ReplyMsg(message);
        }
        if ((received & SIGBREAKF_CTRL_C) != 0) break;
    }
    RemPort(port);
    DeleteMsgPort(port);
    FreeMem(name, nameSize);
    hosted::Detach();
    return 0;
}

int ServeSocket() {
    SayReady();
    char message[bench::kSocketMessageBytes];
    ControlRequest header;
    while (bench::TransferAll(kChannelFd, true, message, sizeof message)) {
        std::memcpy(&header, message, sizeof header);
        bench::WriteAnswer(message + bench::kRequestBytes, header.ResultNumber, header.ResultStatus);
        std::memcpy(message, &header, sizeof header);
        if (!bench::TransferAll(kChannelFd, false, message, sizeof message)) break;
    }
    return 0;
}

int ServeFlag(bool spin) {
    void* page = mmap(nullptr, bench::kSharedPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, kChannelFd, 0);
    if (page == MAP_FAILED) return 1;
    auto* word = static_cast<std::uint32_t*>(page);
    std::atomic_ref<std::uint32_t> flag(*word);
    SayReady();
    std::uint32_t last = 0;
    const timespec second{1, 0};
    for (;;) {
        std::uint32_t seen = flag.load(std::memory_order_acquire);
        for (unsigned spins = 1; seen == last; ++spins) {
            // An orphaned peer stops. It asks seldom, so that the spinning
            // loop stays free of system calls.
            if (spin) {
                _mm_pause();
                if (spins % (1u << 20) == 0 && getppid() == 1) return 0;
            } else if (bench::Futex(word, FUTEX_WAIT, last, &second) != 0 && errno == ETIMEDOUT &&
                       getppid() == 1) {
                return 0;
            }
            seen = flag.load(std::memory_order_acquire);
        }
        if (seen == bench::kFlagQuit) return 0;
        last = seen + 1;
        flag.store(last, std::memory_order_release);
        if (!spin) bench::Futex(word, FUTEX_WAKE, 1, nullptr);
    }
}

// Answers the bare hand-over (HandOverPage) in the shared page on
// descriptor 3, spinning on its mailbox's signal.
int ServeHandOver() {
    void* mapped = mmap(nullptr, bench::kSharedPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, kChannelFd, 0);
    if (mapped == MAP_FAILED) return 1;
    auto* page = static_cast<bench::HandOverPage*>(mapped);
    std::atomic_ref<std::uint32_t> signal(page->daemon.signal);
    SayReady();
    for (;;) {
        std::uint32_t seen = signal.load(std::memory_order_acquire);
        for (unsigned spins = 1; seen == 0; ++spins) {
            _mm_pause();
            if (spins % (1u << 20) == 0 && getppid() == 1) return 0;
            seen = signal.load(std::memory_order_acquire);
        }
        if (seen == bench::kFlagQuit) return 0;
        signal.store(0, std::memory_order_relaxed);
        auto* request = reinterpret_cast<ControlRequest*>(reinterpret_cast<char*>(page) + page->daemon.head);
        bench::WriteAnswer(page->text, request->ResultNumber, request->ResultStatus);
        page->sender.head = page->daemon.head;
        std::atomic_ref<std::uint32_t>(page->sender.signal).store(1, std::memory_order_release);
    }
}

// SIGALRM, in its default action, ends the loop after the bound.
int KeepBusy(int argc, char** argv) {
    if (argc < 3) return 2;
    const long seconds = std::strtol(argv[2], nullptr, 10);
    if (seconds <= 0) return 2;
    alarm(static_cast<unsigned>(seconds));
    SayReady();
    volatile unsigned long count = 0;
    for (;;) {
        count = count + 1;
    }
}

// Blocks until the benchmark closes the start gate's writing end. False
// when descriptor 3 is no gate.
bool WaitAtGate() {
    char byte = 0;
    ssize_t n;
    while ((n = read(kChannelFd, &byte, 1)) < 0 && errno == EINTR) {
    }
    close(kChannelFd);
    return n == 0;
}

// A count argument: a positive number, else nothing.
long CountArgument(const char* text) {
    char* end = nullptr;
    const long count = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && count > 0 ? count : 0;
}

// Each run with standard input and output on /dev/null and standard error
// inherited; the start gate is not passed on.
int RunInLoop(int argc, char** argv) {
    if (argc < 4) return 2;
    const long count = CountArgument(argv[2]);
    if (count == 0) return 2;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null, STDOUT_FILENO);
    SayReady();
    if (!WaitAtGate()) return 1;
    int failed = 0;
    for (long i = 0; i < count && failed == 0; ++i) {
        pid_t pid = -1;
        int status = 0;
        if (posix_spawn(&pid, argv[3], &actions, nullptr, argv + 3, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return failed;
}

constexpr int kClientWarmUps = 50;

// Times `count` round trips after the warm-up and the gate and writes
// them to `path`. False when one went unanswered.
template <typename RoundTrip>
bool TimeClientRoundTrips(long count, const char* path, RoundTrip&& roundTrip) {
    for (int i = 0; i < kClientWarmUps; ++i)
        if (!roundTrip()) return false;
    SayReady();
    if (!WaitAtGate()) return false;
    std::vector<std::int64_t> nanoseconds;
    nanoseconds.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!roundTrip()) return false;
        nanoseconds.push_back((std::chrono::steady_clock::now() - start).count());
    }
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return false;
    for (const std::int64_t value : nanoseconds) std::fprintf(out, "%lld\n", static_cast<long long>(value));
    return std::fclose(out) == 0;
}

// A client as Tavish is, asking for the version again and again.
int ServeAsExecClient(int argc, char** argv) {
    if (argc < 5) return 2;
    const long count = CountArgument(argv[3]);
    if (count == 0) return 2;
    std::string error;
    if (!hosted::Attach(argc, argv, error)) {
        std::fprintf(stderr, "bench-peer: %s\n", error.c_str());
        return 1;
    }
    APTR pool = CreatePool(MEMF_CLEAR, 2048, 256);
    MsgPort* replyPort = CreateMsgPort();
    const bool answered = pool != nullptr && replyPort != nullptr &&
                          TimeClientRoundTrips(count, argv[4], [&] {
                              return bench::ExecRoundTrip(pool, replyPort, argv[2], CODE_VERSION);
                          });
    if (replyPort != nullptr) DeleteMsgPort(replyPort);
    if (pool != nullptr) DeletePool(pool);
    hosted::Detach();
    return answered ? 0 : 1;
}

sockaddr_un SocketAddress(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return address;
}

int ServeAsSocketClient(int argc, char** argv) {
    if (argc < 5) return 2;
    const long count = CountArgument(argv[3]);
    if (count == 0) return 2;
    const sockaddr_un address = SocketAddress(argv[2]);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
    const bool answered = TimeClientRoundTrips(count, argv[4], [fd] { return bench::SocketRoundTrip(fd); });
    close(fd);
    return answered ? 0 : 1;
}

// One connection of the socket server: the bytes of its request so far.
struct Connection {
    int fd;
    std::size_t filled = 0;
    char message[bench::kSocketMessageBytes] = {};
};

// Reads what a readable connection has; answers a whole request. False
// when the connection has ended.
bool ServeConnection(Connection& connection) {
    const ssize_t n = read(connection.fd, connection.message + connection.filled,
                           sizeof connection.message - connection.filled);
    if (n <= 0) return n < 0 && errno == EINTR;
    connection.filled += static_cast<std::size_t>(n);
    if (connection.filled < sizeof connection.message) return true;
    connection.filled = 0;
    ControlRequest header;
    std::memcpy(&header, connection.message, sizeof header);
    bench::WriteAnswer(connection.message + bench::kRequestBytes, header.ResultNumber, header.ResultStatus);
    std::memcpy(connection.message, &header, sizeof header);
    return bench::TransferAll(connection.fd, false, connection.message, sizeof connection.message);
}

// A single-threaded server as socket daemons are written: one epoll set
// over the listening socket and every connection, level-triggered. It
// ends when the benchmark stops it.
int ServeAsSocketServer(int argc, char** argv) {
    if (argc < 3) return 2;
    const sockaddr_un address = SocketAddress(argv[2]);
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int events = epoll_create1(EPOLL_CLOEXEC);
    if (listening < 0 || events < 0 ||
        bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, SOMAXCONN) != 0)
        return 1;
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.ptr = nullptr;  // the listening socket
    if (epoll_ctl(events, EPOLL_CTL_ADD, listening, &watch) != 0) return 1;
    SayReady();
    epoll_event ready[64];
    for (;;) {
        const int count = epoll_wait(events, ready, 64, 1000);
        if (count < 0 && errno != EINTR) return 1;
        if (count <= 0 && getppid() == 1) return 0;
        for (int i = 0; i < count; ++i) {
            auto* connection = static_cast<Connection*>(ready[i].data.ptr);
            if (connection == nullptr) {
                const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                watch.data.ptr = new Connection{fd};
                if (epoll_ctl(events, EPOLL_CTL_ADD, fd, &watch) != 0) return 1;
            } else if (!ServeConnection(*connection)) {
                close(connection->fd);  // leaves the epoll set with it
                delete connection;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The peer never outlives the benchmark that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) return 1;
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "exec") return ServeExecPort(argc, argv);
    if (mode == "socket") return ServeSocket();
    if (mode == "futex") return ServeFlag(false);
    if (mode == "spin") return ServeFlag(true);
    if (mode == "handover") return ServeHandOver();
    if (mode == "busy") return KeepBusy(argc, argv);
    if (mode == "loop") return RunInLoop(argc, argv);
    if (mode == "exec-client") return ServeAsExecClient(argc, argv);
    if (mode == "socket-client") return ServeAsSocketClient(argc, argv);
    if (mode == "socket-server") return ServeAsSocketServer(argc, argv);
    std::fprintf(stderr,
                 "usage: bench-peer exec PORTNAME | socket | futex | spin | handover | busy SECONDS |\n"
                 "       loop COUNT PROGRAM ARGS... | exec-client PORTNAME COUNT FILE |\n"
                 "       socket-client PATH COUNT FILE | socket-server PATH\n");
    return 2;
}
