// A small program on the hosted platform that reads its arguments with
// ReadArgs and prints the slots, mixing dos Printf with the C library's
// printf and puts so that their order shows.
#include <proto/dos.h>

#include <cstdio>

namespace {
constexpr const char* kTemplate = "NAME/A,COUNT/N,LOUD/S,REST/M";
enum { kName, kCount, kLoud, kRest, kSlots };
}  // namespace

int main() {
    if (Output() == nullptr) {
        // Nothing may be written; tell the test by the return code.
        return Printf("unseen\n") == -1 ? 3 : 4;
    }
    SIPTR slots[kSlots] = {};
    RDArgs* args = ReadArgs(kTemplate, slots, nullptr);
    if (args == nullptr) {
        PrintFault(IoErr(), "probe");
        return 10;
    }
    Printf("NAME=%s\n", reinterpret_cast<const char*>(slots[kName]));
    if (slots[kCount] != 0) {
        std::printf("COUNT=%ld\n", static_cast<long>(*reinterpret_cast<const LONG*>(slots[kCount])));
    }
    if (slots[kLoud] != 0) {
        std::puts("LOUD");
    }
    if (slots[kRest] != 0) {
        for (auto* rest = reinterpret_cast<const char* const*>(slots[kRest]); *rest != nullptr; ++rest) {
            Printf("REST=%s\n", *rest);
        }
    }
    FreeArgs(args);
    return 0;
}
