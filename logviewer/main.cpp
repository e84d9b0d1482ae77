// Murmel, the log viewer: arguments, set-up, help text and clean-up.
#include "faultline.h"
#include "help.h"
#include "logline.h"
#include "reception.h"
#include "state.h"
#include "version.h"

#include <proto/dos.h>
#include <proto/exec.h>

// The version cookie, found by the system's version tools in the binary.
// Kept by the linker although nothing reads it.
[[gnu::used, gnu::retain]] constexpr char VersionCookie[] = "\0$VER: Murmel " CHRONAVEL_RELEASE;
const char* vers = VersionCookie;

namespace {

RDArgs* ArgsHandle;

// A library base is a Library with the library's own fields after it;
// OpenLibrary hands out its Library part. Any version will do.
template <typename Base>
bool OpenBase(Base*& base, CONST_STRPTR name) {
    base = reinterpret_cast<Base*>(OpenLibrary(name, 0));
    return base != nullptr;
}

template <typename Base>
void CloseBase(Base* base) {
    if (base != nullptr) CloseLibrary(reinterpret_cast<Library*>(base));
}

// Obtains arguments, port and libraries in this order; stops at the first
// that cannot be had. What was obtained stays for Cleanup.
bool Init() {
    ArgsHandle = ReadArgs(LOGGER_TEMPLATE, LoggerArgs, nullptr);
    if (ArgsHandle == nullptr) return false;
    LogPort = CreateMsgPort();
    if (LogPort == nullptr) return false;
    if (!OpenBase(UtilityBase, "utility.library")) return false;
    // No locale call is made; the viewer still does not run without it.
    if (!OpenBase(LocaleBase, "locale.library")) return false;
    return OpenBase(IntuitionBase, "intuition.library");
}

// Releases whatever Init obtained. Once per run, on every path.
void Cleanup() {
    if (LogPort != nullptr) DeleteMsgPort(LogPort);
    if (ArgsHandle != nullptr) FreeArgs(ArgsHandle);
    CloseBase(LocaleBase);
    CloseBase(IntuitionBase);
    CloseBase(UtilityBase);
}

// The help text, line by line, then flushed: a help that standard output
// does not take is a failed run. Without an output stream nothing is
// written and nothing fails.
void PrintHelp() {
    const BPTR out = Output();
    if (out == 0) return;
    bool written = true;
    for (const char* line : HelpLines) written = Printf(line) >= 0 && written;
    if (!written || Flush(out) == 0) NoteOutputFailure();
}

}  // namespace

int main(int, char** argv) {
    // Everything, port and libraries included, is obtained before HELP is
    // looked at; a bad command line ends the run silently.
    if (!Init()) {
        Cleanup();
        return RETURN_FAIL;
    }
    if (LoggerArgs[LOGGER_ARG_HELP] != 0) {
        PrintHelp();
    } else {
        BuildLineFormat();
        RunLogger();
    }
    // Output that could not be written is a failed run, said on standard
    // error under the name the program was invoked by.
    LONG returnCode = RETURN_OK;
    if (OutputFailed != FALSE) {
        PrintFaultToError(OutputError, argv[0]);
        returnCode = RETURN_FAIL;
    }
    Cleanup();
    return returnCode;
}
