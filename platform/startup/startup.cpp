// Start-up of the programs built on the hosted platform: before main the
// process becomes a task of the hosted machine and dos.library is opened;
// when either fails, main does not run and the program ends with 20. At
// exit (a return from main or exit()) the library is closed, stdout
// flushed and the task released.
#include <hosted/machine.h>
#include <proto/exec.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr ULONG kDosVersion = 36;
constexpr int kStartFailure = 20;

constinit Library* gDosBase = nullptr;

// Attach has recorded the program's name, also when it failed.
[[noreturn]] void FailStart(const std::string& why) {
    std::fprintf(stderr, "%s: cannot start the hosted machine: %s\n", hosted::ProgramBaseName(), why.c_str());
    hosted::Detach();
    _exit(kStartFailure);
}

// The task itself is released by the platform's own exit handler, which
// the attach registered and which so runs after this one: Ctrl-C stays a
// break, and then nothing, to the process's end, so that a Ctrl-C pressed
// again while the program ends leaves its return code as it is.
void ShutDown() {
    CloseLibrary(gDosBase);
    gDosBase = nullptr;
    std::fflush(stdout);
}

// Run by the C library with the program's arguments, before any static
// constructor of the program that comes later in the link.
void StartUp(int argc, char** argv, char**) {
    // A console that has gone away does not kill the program: standard
    // output drops what is written to it (standard_streams.cpp), so that a
    // viewer piped into a pager that quits keeps replying its records until
    // Ctrl-C.
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!hosted::Attach(argc, argv, error)) FailStart(error);
    gDosBase = OpenLibrary("dos.library", kDosVersion);
    if (gDosBase == nullptr) FailStart("cannot open dos.library");
    std::atexit(ShutDown);
}

[[gnu::used, gnu::section(".init_array")]] constexpr void (*kStartUpEntry)(int, char**, char**) = StartUp;

}  // namespace
