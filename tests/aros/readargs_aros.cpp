// An AROS program that runs every row of the ReadArgs case table through
// AROS's own dos ReadArgs and prints one line per row, "<row>: <shown>",
// the slots as ShowSlots shows them or "error <IoErr code>", then "end".
// Its output is compared with the table on the host.
#include <dos/dos.h>
#include <dos/rdargs.h>
#include <proto/dos.h>

#include <cstring>

#include "readargs_cases.h"

namespace {

using readargs_cases::Case;
using readargs_cases::ShownText;

constexpr std::size_t kMaxSlots = 32;
constexpr std::size_t kMaxLine = 512;

// The row's line ending in a line feed, as a shell hands a command line over.
bool CopyLine(const char* line, char (&buffer)[kMaxLine], LONG& length) {
    const std::size_t size = std::strlen(line);
    if (size + 2 > kMaxLine) return false;
    std::memcpy(buffer, line, size);
    buffer[size] = '\n';
    buffer[size + 1] = '\0';
    length = static_cast<LONG>(size + 1);
    return true;
}

// Parses the row's line with ReadArgs from a CSource and shows the result.
void RunCase(const Case& row, ShownText& shown) {
    char line[kMaxLine];
    LONG length = 0;
    if (readargs_cases::ItemCount(row.argTemplate) > kMaxSlots || !CopyLine(row.line, line, length)) {
        shown.Add("row too large for the runner");
        return;
    }
    auto* args = static_cast<RDArgs*>(AllocDosObject(DOS_RDARGS, nullptr));
    if (args == nullptr) {
        shown.Add("no RDArgs");
        return;
    }
    args->RDA_Source.CS_Buffer = reinterpret_cast<UBYTE*>(line);
    args->RDA_Source.CS_Length = length;
    args->RDA_Source.CS_CurChr = 0;
    args->RDA_Flags = RDAF_NOPROMPT;
    SIPTR slots[kMaxSlots] = {};
    slots[0] = static_cast<SIPTR>(row.firstDefault);
    if (ReadArgs(row.argTemplate, slots, args) != nullptr) {
        readargs_cases::ShowSlots(row.argTemplate, reinterpret_cast<const IPTR*>(slots), shown);
    } else {
        readargs_cases::ShowError(IoErr(), shown);
    }
    FreeArgs(args);
    FreeDosObject(DOS_RDARGS, args);
}

}  // namespace

int main() {
    std::size_t index = 0;
    for (const Case& row : readargs_cases::kCases) {
        ShownText number;
        number.AddNumber(static_cast<long long>(index++));
        number.Add(": ");
        ShownText shown;
        RunCase(row, shown);
        PutStr(number.chars);
        PutStr(shown.chars);
        PutStr("\n");
    }
    PutStr("end\n");
    return 0;
}
