// OpenLibrary and CloseLibrary: the libraries the hosted platform provides.
// Their operations are plain functions, so a base only records that the
// library is open; each process has its own bases.
#include <hosted/faults.h>
#include <proto/exec.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr UWORD kLibraryVersion = 50;

char gExecName[] = "exec.library";
char gDosName[] = "dos.library";
char gUtilityName[] = "utility.library";
char gLocaleName[] = "locale.library";
char gIntuitionName[] = "intuition.library";

constexpr Library MakeLibrary(char* name) {
    Library library{};
    library.lib_Node.ln_Name = name;
    library.lib_Node.ln_Type = NT_LIBRARY;
    library.lib_Version = kLibraryVersion;
    return library;
}

constinit std::array<Library, 5> gLibraries = {MakeLibrary(gExecName), MakeLibrary(gDosName), MakeLibrary(gUtilityName),
                                     MakeLibrary(gLocaleName), MakeLibrary(gIntuitionName)};

bool InjectedFailure(CONST_STRPTR name) {
    char point[64];
    std::snprintf(point, sizeof point, "OpenLibrary:%s", name);
    return hosted::ShouldFail(point);
}

}  // namespace

// OpenLibrary(name, version)
// Opens a library the platform provides (exec, dos, utility, locale and
// intuition) and counts the open in its base.
// Result: the library's base when it is known and of at least `version`;
// null otherwise.
Library* OpenLibrary(CONST_STRPTR name, ULONG version) {
    if (name == nullptr) return nullptr;
    for (Library& library : gLibraries) {
        if (std::strcmp(library.lib_Node.ln_Name, name) != 0) continue;
        if (version > library.lib_Version || InjectedFailure(name)) return nullptr;
        ++library.lib_OpenCnt;
        return &library;
    }
    return nullptr;
}

// CloseLibrary(library)
// Counts one open of the library's base less; null is ignored.
void CloseLibrary(Library* library) {
    if (library != nullptr && library->lib_OpenCnt > 0) --library->lib_OpenCnt;
}
