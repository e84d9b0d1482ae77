// ports: lists the public message ports of the hosted machine with their
// priority and the process that owns each, the way one looks at exec's port
// list on AROS to see whether the daemon is running. With --free it prints
// how many bytes of the segment no task holds, with --ended how many tasks
// that have ended still hold, for scripts and tests that watch the
// machine's memory without attaching as a task.
#include <hosted/machine.h>

#include <getopt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintUsage(const char* program) {
    std::printf(
        "Usage: %s [--free | --ended] [--help]\n"
        "Lists the public ports of this user's hosted machine (segment %s):\n"
        "priority, owning process id and name, in the machine's list order.\n"
        "  --free   print only the number of bytes of the segment that no task holds\n"
        "  --ended  print only the number of bytes that tasks which have ended still\n"
        "           hold, while messages of theirs are away at live tasks\n"
        "Exit status: 0 when listed, 1 when the hosted machine does not exist\n"
        "or cannot be read, 2 for a bad option.\n",
        program, hosted::SegmentPath().c_str());
}

void PrintPorts(const std::vector<hosted::PublicPortInfo>& ports) {
    std::printf("Public ports of the hosted machine %s:\n", hosted::SegmentPath().c_str());
    if (ports.empty()) {
        std::printf("  (none)\n");
        return;
    }
    std::printf("  %4s  %8s  %s\n", "Pri", "Owner", "Name");
    for (const auto& port : ports) {
        std::printf("  %4d  %8ld  %s%s\n", port.priority, port.ownerPid, port.name.c_str(),
                    port.ownerAlive ? "" : "  (owner gone)");
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const option options[] = {
        {"free", no_argument, nullptr, 'f'},
        {"ended", no_argument, nullptr, 'e'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0}};
    bool showFree = false;
    bool showEnded = false;
    for (int c; (c = getopt_long(argc, argv, "feh", options, nullptr)) != -1;) {
        if (c == 'h') {
            PrintUsage(argv[0]);
            return 0;
        }
        if (c == 'f' || c == 'e') {
            (c == 'f' ? showFree : showEnded) = true;
            continue;
        }
        std::fprintf(stderr, "Try '%s --help'.\n", argv[0]);
        return 2;
    }
    if (optind < argc) {
        std::fprintf(stderr, "%s: takes no arguments; try '%s --help'.\n", argv[0], argv[0]);
        return 2;
    }
    // Reading the list first also tells, with the reason, when there is no
    // machine whose memory could be read.
    std::vector<hosted::PublicPortInfo> ports;
    std::string error;
    if (!hosted::ListPublicPorts(ports, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    if (showFree)
        std::printf("%zu\n", hosted::FreeMemory());
    else if (showEnded)
        std::printf("%zu\n", hosted::EndedTasksMemory());
    else
        PrintPorts(ports);
    return 0;
}
