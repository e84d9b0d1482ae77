// A program on the platform's start-up, as the real programs are, for the
// tests of start-up and exit. Built twice: on the shipped platform and on
// its failure-injection build.
//
//   args ...          print the command line ReadArgs would get
//   return N | exit N publish "ExecProbe", then end with N by returning
//                     from main or through exit() (inside Forbid)
//   streams           report on stderr whether stdout was usable
//   write TO          with standard output on TO ("pipe": a pipe whose
//                     reader has gone, "full": /dev/full), write a line
//                     with puts and fflush, then with dos Printf and Flush,
//                     and report on stderr which failed and IoErr after
//   calls POINT       four calls of the operation POINT, printed as a row
//                     of 1 (it worked) and 0 (it failed)
// With EXEC_PROBE_OCCUPY set, the hosted machine's address range is taken
// before the start-up runs.
#include "process/standard_streams.h"

#include <hosted/machine.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[gnu::constructor(101)]] void OccupyRangeWhenAsked() {
    if (std::getenv("EXEC_PROBE_OCCUPY") == nullptr) return;
    mmap(reinterpret_cast<void*>(hosted::SegmentAddress()), 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
         -1, 0);
}

void Publish() {
    static char name[] = "ExecProbe";
    MsgPort* port = CreateMsgPort();
    if (port == nullptr) return;
    port->mp_Node.ln_Name = name;
    AddPort(port);
}

bool CallOnce(const std::string& point) {
    if (point == "CreatePool") return CreatePool(MEMF_CLEAR, 2048, 256) != nullptr;
    if (point == "AllocPooled") {
        static APTR pool = CreatePool(MEMF_CLEAR, 2048, 256);
        return AllocPooled(pool, 16) != nullptr;
    }
    if (point == "AllocMem") return AllocMem(16, MEMF_ANY) != nullptr;
    if (point == "CreateMsgPort") return CreateMsgPort() != nullptr;
    if (point == "AllocSignal") return AllocSignal(-1) != -1;
    if (point.starts_with("OpenLibrary:")) return OpenLibrary(point.c_str() + std::strlen("OpenLibrary:"), 0) != nullptr;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "args") {
        std::printf("[%s]\n", hosted::CommandLine().c_str());
        return 0;
    }
    if ((mode == "return" || mode == "exit") && argc > 2) {
        Publish();
        const int code = std::atoi(argv[2]);
        if (mode == "return") return code;
        Forbid();
        std::exit(code);
    }
    if (mode == "streams") {
        std::fprintf(stderr, "stdout usable: %s\n", hosted::internal::StandardOutputUsable() ? "yes" : "no");
        return 0;
    }
    if (mode == "write" && argc > 2) {
        int ends[2] = {-1, -1};
        if (std::strcmp(argv[2], "pipe") == 0) {
            if (pipe(ends) != 0) return 1;
            close(ends[0]);
        } else {
            ends[1] = open("/dev/full", O_WRONLY);
        }
        if (ends[1] < 0 || dup2(ends[1], 1) < 0) return 1;
        SetIoErr(0);
        const bool crtFailed = std::puts("lost") < 0 || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
        const LONG crtError = SetIoErr(0);
        std::clearerr(stdout);
        const bool dosFailed = Printf("lost\n") < 0 || Flush(Output()) == 0;
        std::fprintf(stderr, "puts: %s %ld, Printf: %s %ld\n", crtFailed ? "failed" : "written",
                     static_cast<long>(crtError), dosFailed ? "failed" : "written", static_cast<long>(IoErr()));
        return 0;
    }
    if (mode == "calls" && argc > 2) {
        for (int i = 0; i < 4; ++i) std::putchar(CallOnce(argv[2]) ? '1' : '0');
        std::putchar('\n');
        return 0;
    }
    return 1;
}
