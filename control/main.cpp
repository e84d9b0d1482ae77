// Tavish: sends the daemon Horalux one control request per switch on the
// command line and prints its answers.
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdlib>

#include "commands.h"
#include "faultline.h"
#include "requests.h"
#include "state.h"
#include "version.h"

namespace {

constexpr ULONG POOL_PUDDLE_SIZE = 2048;
constexpr ULONG POOL_THRESHOLD = 256;

// The version cookie follows a zero byte; vers points at that zero byte.
// Kept by the linker although nothing reads it.
[[gnu::used, gnu::retain]] constexpr char VersionCookie[] = "\0$VER: Tavish " CHRONAVEL_RELEASE;

// The name the program was invoked by, the header of its fault lines.
CONST_STRPTR ProgramName = nullptr;

// `returnCode`, unless standard output could not take everything printed:
// then RETURN_ERROR, after the fault line of that failure on standard
// error.
LONG CheckOutput(LONG returnCode) {
    if (FlushOutput() != FALSE) return returnCode;
    PrintFaultToError(OutputError, ProgramName);
    return RETURN_ERROR;
}

// Releases the reply port (passing on what is still queued there), the
// parsed arguments and the pool, each only if it exists (the pool always
// does when this is called). Called once.
void Cleanup() {
    if (ReplyPort != nullptr) DeleteReplyPort();
    if (ArgsHandle != nullptr) FreeArgs(ArgsHandle);
    DeletePool(MemoryPool);
}

// Checks the output, Cleanup, then ends the program at once with
// `returnCode` or the output's failure.
[[noreturn]] void EndRun(LONG returnCode) {
    const LONG checked = CheckOutput(returnCode);
    Cleanup();
    std::exit(checked);
}

}  // namespace

CONST_STRPTR vers = VersionCookie;

int main(int, char** argv) {
    ProgramName = argv[0];
    MemoryPool = CreatePool(MEMF_CLEAR, POOL_PUDDLE_SIZE, POOL_THRESHOLD);
    if (MemoryPool == nullptr) return RETURN_FAIL;

    if (InitializeArgs() == FALSE) EndRun(RETURN_ERROR);

    ArgsHandle = ReadArgs(ArgTemplate, ArgArray, nullptr);
    if (ArgsHandle == nullptr) {
        PrintFault(IoErr(), ProgramName);
        EndRun(RETURN_ERROR);
    }

    ReplyPort = CreateMsgPort();
    if (ReplyPort == nullptr) EndRun(RETURN_ERROR);

    if (ValidateArgs() == FALSE) EndRun(RETURN_WARN);
    if (ProcessArgs() == FALSE) EndRun(RETURN_WARN);

    EndRun(RequestFailed != FALSE ? RETURN_WARN : RETURN_OK);
}
