// bench-peer: the other process of a round-trip benchmark. It answers
// requests as the daemon would, through one of four channels:
//   bench-peer exec PORTNAME   a public exec port of the hosted machine
//   bench-peer socket          a Unix-domain stream socket on descriptor 3
//   bench-peer futex           a flag in the shared page on descriptor 3,
//   bench-peer spin            waited for by futex or by spinning
// or it loads one processor of a loaded benchmark:
//   bench-peer busy SECONDS    computes without a system call, at most
//                              SECONDS long
// It writes one byte to standard output once it is ready, and ends when the
// benchmark says so, when its channel closes or when the benchmark dies.
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <immintrin.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <dos/dos.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include "bench/peerprotocol.h"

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
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, kChannelFd, 0);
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
    if (mode == "busy") return KeepBusy(argc, argv);
    std::fprintf(stderr, "usage: bench-peer exec PORTNAME | socket | futex | spin | busy SECONDS\n");
    return 2;
}
