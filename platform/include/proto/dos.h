// dos.library operations of the hosted platform.
#pragma once
#include <dos/dos.h>
#include <dos/rdargs.h>

#include <type_traits>

RDArgs* ReadArgs(CONST_STRPTR argTemplate, SIPTR* array, RDArgs* args);
void FreeArgs(RDArgs* args);
LONG FindArg(CONST_STRPTR argTemplate, CONST_STRPTR keyword);

SIPTR IoErr();
SIPTR SetIoErr(SIPTR code);
BOOL Fault(LONG code, CONST_STRPTR header, STRPTR buffer, LONG length);
BOOL PrintFault(LONG code, CONST_STRPTR header);

// The signals of `mask` received, cleared as they are returned.
LONG CheckSignal(LONG mask);

BPTR Input();
BPTR Output();
LONG Flush(BPTR file);

// Formats with the platform's rules: each argument is one IPTR; "%ld" takes
// its low 32 bits as a signed LONG, "%lu" and "%lx" as ULONG, "%d" and "%u"
// its low 16 bits, "%s" a text (null prints as "(null)"), "%c" a character;
// flags "-" and "0", width and precision. Writes to Output(); returns the
// number of characters written, or -1 when there is no output or a write
// failed.
LONG VPrintf(CONST_STRPTR format, RAWARG argv);

namespace hosted::detail {
template <typename T>
IPTR ToRawArg(T value) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return reinterpret_cast<IPTR>(value);
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "Printf takes integers and pointers only");
        // Signed values are sign-extended so that "%ld" sees them whole.
        return static_cast<IPTR>(static_cast<SIPTR>(value));
    }
}
}  // namespace hosted::detail

// Variadic front of VPrintf: packs the arguments into an IPTR array.
template <typename... Args>
LONG Printf(CONST_STRPTR format, Args... args) {
    if constexpr (sizeof...(Args) == 0) {
        return VPrintf(format, nullptr);
    } else {
        IPTR argv[] = {hosted::detail::ToRawArg(args)...};
        return VPrintf(format, reinterpret_cast<RAWARG>(argv));
    }
}
