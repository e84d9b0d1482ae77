// Tavish: sends the daemon Horalux one control request per switch on the
// command line and prints its answers.
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdlib>

#include "commands.h"
#include "requests.h"
#include "state.h"

namespace {

constexpr ULONG POOL_PUDDLE_SIZE = 2048;
constexpr ULONG POOL_THRESHOLD = 256;

// The version cookie follows a zero byte; vers points at that zero byte.
// Kept by the linker although nothing reads it.
[[gnu::used, gnu::retain]] constexpr char VersionCookie[] = "\0$VER: Tavish 1.14 (20.02.2021)";

// Releases the reply port, the parsed arguments and the pool, each only if
// it exists (the pool always does when this is called). Called once.
void Cleanup() {
    if (ReplyPort != nullptr) DeleteMsgPort(ReplyPort);
    if (ArgsHandle != nullptr) FreeArgs(ArgsHandle);
    DeletePool(MemoryPool);
}

// Cleanup, then ends the program at once with `returnCode`.
[[noreturn]] void EndRun(LONG returnCode) {
    Cleanup();
    std::exit(returnCode);
}

}  // namespace

CONST_STRPTR vers = VersionCookie;

int main(int, char** argv) {
    MemoryPool = CreatePool(MEMF_CLEAR, POOL_PUDDLE_SIZE, POOL_THRESHOLD);
    if (MemoryPool == nullptr) return RETURN_FAIL;

    if (InitializeArgs() == FALSE) EndRun(RETURN_ERROR);

    ArgsHandle = ReadArgs(ArgTemplate, ArgArray, nullptr);
    if (ArgsHandle == nullptr) {
        PrintFault(IoErr(), argv[0]);
        EndRun(RETURN_ERROR);
    }

    ReplyPort = CreateMsgPort();
    if (ReplyPort == nullptr) EndRun(RETURN_ERROR);

    if (ValidateArgs() == FALSE) EndRun(RETURN_WARN);
    if (ProcessArgs() == FALSE) EndRun(RETURN_WARN);

    Cleanup();
    return RequestFailed != FALSE ? RETURN_WARN : RETURN_OK;
}
