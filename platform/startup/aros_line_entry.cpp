// Entry of the programs built for AROS, ahead of the kit's start-up: on an
// AROS of the line the program is built for it hands over to the kit's
// start-up (__startup_entry) with its arguments as it got them; on an AROS
// of the other line it writes one line that names the archive to install,
// through that line's dos.library called in that line's way, and ends the
// program with RETURN_FAIL. Nothing of the program's own line is called
// there: neither its start-up nor its C library.
//
// Why: the two AROS lines for i386 load each other's programs, but call
// libraries differently (ABI v0 passes a library's base on the stack after
// the arguments, ABI v1 first, in a register: regparm(1)). The kit's
// start-up calls exec at once, the other line's exec reads a wrong base,
// and AROS halts with a Software Failure before the program runs.
//
// How the line is told: the exec library's node, at the base that every
// AROS program gets, has on i386 its type at 12 and its name at 8 on ABI
// v0, and its type at 8 and its name at 12 on ABI v1. When the type of the
// program's own layout is not NT_LIBRARY, that of the other layout is, and
// the other layout's name is "exec.library", this is the other line. Any
// other base is handed to the kit's start-up, as without this entry.
//
// cmake/Aros.cmake builds this file once per program (CHRONAVEL_PROGRAM,
// CHRONAVEL_AROS_LINE, CHRONAVEL_AROS_OTHER_LINE) and names the object ahead
// of the kit's startup.o, so that its section comes first in the program's
// code, where AROS starts a program. It runs before the C library is open:
// it calls no C library function.
#include <aros/cpu.h>
#include <dos/dos.h>
#include <exec/execbase.h>
#include <exec/libraries.h>
#include <exec/nodes.h>

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "line_refusal.h"

// The kit's start-up, which opens the libraries and the C library and calls
// main.
extern "C" LONG __startup_entry(STRPTR argumentText, ULONG argumentSize, struct ExecBase* sysBase);

namespace {

constexpr std::string_view kBuiltLine = CHRONAVEL_AROS_LINE;
constexpr std::string_view kOtherLine = CHRONAVEL_AROS_OTHER_LINE;

// The node layout of this program's line, from its kit's headers, and that
// of the other line: on i386 the lines swap the name and the type.
constexpr std::size_t kBuiltTypeOffset = offsetof(struct Node, ln_Type);
constexpr std::size_t kBuiltNameOffset = offsetof(struct Node, ln_Name);
static_assert((kBuiltTypeOffset == 8 && kBuiltNameOffset == 12) ||
                  (kBuiltTypeOffset == 12 && kBuiltNameOffset == 8),
              "an i386 AROS node has its type and its name at 8 and 12");
constexpr std::size_t kOtherTypeOffset = kBuiltNameOffset;
constexpr std::size_t kOtherNameOffset = kBuiltTypeOffset;

// The vector numbers of the calls made on the other line (defines/exec.h,
// defines/dos.h; the same on both lines), and the vector: one pointer per
// function below the library's base, on both lines.
constexpr int kOpenLibraryVector = 92;
constexpr int kCloseLibraryVector = 69;
constexpr int kWriteVector = 8;
constexpr int kOutputVector = 10;
static_assert(LIB_VECTSIZE == sizeof(void*));

constexpr char kRefusal[] =
    CHRONAVEL_LINE_REFUSAL(CHRONAVEL_PROGRAM, CHRONAVEL_AROS_LINE, CHRONAVEL_AROS_OTHER_LINE);
constexpr char kDosName[] = "dos.library";
constexpr char kExecName[] = "exec.library";

template <typename Function>
Function Vector(const void* base, int number) {
    return reinterpret_cast<Function>((static_cast<const struct JumpVec*>(base) - number)->vec);
}

// ABI v0 on i386: the arguments on the stack, the base after them.
struct BaseAfterArguments {
    static struct Library* OpenLibrary(struct ExecBase* exec, CONST_STRPTR name, ULONG version) {
        return Vector<struct Library* (*)(CONST_STRPTR, ULONG, void*)>(exec, kOpenLibraryVector)(
            name, version, exec);
    }
    static void CloseLibrary(struct ExecBase* exec, struct Library* library) {
        Vector<void (*)(struct Library*, void*)>(exec, kCloseLibraryVector)(library, exec);
    }
    static BPTR Output(struct Library* dos) {
        return Vector<BPTR (*)(void*)>(dos, kOutputVector)(dos);
    }
    static LONG Write(struct Library* dos, BPTR file, CONST_APTR buffer, LONG length) {
        return Vector<LONG (*)(BPTR, CONST_APTR, LONG, void*)>(dos, kWriteVector)(file, buffer,
                                                                                  length, dos);
    }
};

// ABI v1 on i386: the base first, in a register, the arguments on the stack.
struct BaseInRegister {
    static struct Library* OpenLibrary(struct ExecBase* exec, CONST_STRPTR name, ULONG version) {
        using Call = struct Library*(__attribute__((regparm(1)))*)(void*, CONST_STRPTR, ULONG);
        return Vector<Call>(exec, kOpenLibraryVector)(exec, name, version);
    }
    static void CloseLibrary(struct ExecBase* exec, struct Library* library) {
        using Call = void(__attribute__((regparm(1)))*)(void*, struct Library*);
        Vector<Call>(exec, kCloseLibraryVector)(exec, library);
    }
    static BPTR Output(struct Library* dos) {
        using Call = BPTR(__attribute__((regparm(1)))*)(void*);
        return Vector<Call>(dos, kOutputVector)(dos);
    }
    static LONG Write(struct Library* dos, BPTR file, CONST_APTR buffer, LONG length) {
        using Call = LONG(__attribute__((regparm(1)))*)(void*, BPTR, CONST_APTR, LONG);
        return Vector<Call>(dos, kWriteVector)(dos, file, buffer, length);
    }
};

static_assert(kBuiltLine != kOtherLine && (kOtherLine == "v0" || kOtherLine == "v1"));
using OtherLine = std::conditional_t<kOtherLine == "v1", BaseInRegister, BaseAfterArguments>;

// A loop, not a C library call: the C library is not open yet.
bool SameText(CONST_STRPTR text, const char* expected) {
    for (; *expected != '\0'; ++text, ++expected)
        if (*text != *expected) return false;
    return *text == '\0';
}

bool RunsOnOtherLine(const struct ExecBase* exec) {
    const auto* node = reinterpret_cast<const UBYTE*>(exec);
    if (node[kBuiltTypeOffset] == NT_LIBRARY || node[kOtherTypeOffset] != NT_LIBRARY) return false;
    CONST_STRPTR name;
    __builtin_memcpy(&name, node + kOtherNameOffset, sizeof name);
    return name != nullptr && SameText(name, kExecName);
}

LONG RefuseOtherLine(struct ExecBase* exec) {
    struct Library* dos = OtherLine::OpenLibrary(exec, reinterpret_cast<CONST_STRPTR>(kDosName), 0);
    if (dos == nullptr) return RETURN_FAIL;
    if (const BPTR output = OtherLine::Output(dos); output != 0)
        OtherLine::Write(dos, output, kRefusal, sizeof kRefusal - 1);
    OtherLine::CloseLibrary(exec, dos);
    return RETURN_FAIL;
}

}  // namespace

// The program's first code (its section leads the program's code).
extern "C" [[gnu::used, gnu::section(".aros.startup")]] LONG ChronavelLineEntry(
    STRPTR argumentText, ULONG argumentSize, struct ExecBase* sysBase) {
    if (RunsOnOtherLine(sysBase)) return RefuseOtherLine(sysBase);
    return __startup_entry(argumentText, argumentSize, sysBase);
}
