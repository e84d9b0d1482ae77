// Fault and PrintFault: the texts of dos error codes.
#include <proto/dos.h>

#include <cstdio>
#include <string_view>

namespace {

struct FaultText {
    LONG code;
    std::string_view text;
};

constexpr FaultText FaultTexts[] = {
    {103, "not enough memory available"},
    {105, "process table full"},
    {114, "bad template"},
    {115, "bad number"},
    {116, "required argument missing"},
    {117, "value after keyword missing"},
    {118, "wrong number of arguments"},
    {119, "unmatched quotes"},
    {120, "argument line invalid or too long"},
    {121, "file is not executable"},
    {122, "invalid resident library"},
    {201, "no default directory"},
    {202, "object is in use"},
    {203, "object already exists"},
    {204, "directory not found"},
    {205, "object not found"},
    {206, "invalid window description"},
    {207, "object too large"},
    {209, "filesystem action type unknown"},
    {210, "object name invalid"},
    {211, "invalid object lock"},
    {212, "object is not of required type"},
    {213, "disk not validated"},
    {214, "disk is write-protected"},
    {215, "rename across devices attempted"},
    {216, "directory not empty"},
    {217, "too many levels"},
    {218, "device (or volume) is not mounted"},
    {219, "seek failure"},
    {220, "comment is too long"},
    {221, "disk is full"},
    {222, "object is protected from deletion"},
    {223, "file is write protected"},
    {224, "file is read protected"},
    {225, "not a valid DOS disk"},
    {226, "no disk in drive"},
    {232, "no more entries in directory"},
    {233, "object is soft link"},
    {234, "object is linked"},
    {235, "bad loadfile hunk"},
    {236, "function not implemented"},
    {240, "record not locked"},
    {241, "record lock collision"},
    {242, "record lock timeout"},
    {243, "record unlock error"},
    {303, "buffer overflow"},
    {304, "***Break"},
    {305, "file not executable"},
};

// The text of a known code; empty for any other.
std::string_view KnownMessage(LONG code) {
    for (const FaultText& entry : FaultTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return {};
}

// Writes `text`, cut to what fits in front of the terminator, at `*dest`
// and moves `*dest` on; `*room` counts the bytes left before the
// terminator.
void PutText(STRPTR* dest, LONG* room, std::string_view text) {
    for (char c : text) {
        if (*room <= 0) {
            return;
        }
        *(*dest)++ = c;
        --*room;
    }
}

}  // namespace

// Fault(code, header, buffer, length)
// Writes "header: message" for `code` into `buffer` (only the message when
// `header` is null), cut to `length` bytes with the zero byte included.
// An unknown code gives "Error <code>".
// Result: TRUE for a code to report, even when the buffer holds only the
// zero byte; FALSE, with an empty text, for code 0 (nothing to report);
// FALSE, writing nothing, for a buffer of no bytes at all.
BOOL Fault(LONG code, CONST_STRPTR header, STRPTR buffer, LONG length) {
    if (buffer == nullptr || length <= 0) {
        return FALSE;
    }
    STRPTR dest = buffer;
    LONG room = length - 1;
    if (code != 0) {
        if (header != nullptr) {
            PutText(&dest, &room, header);
            PutText(&dest, &room, ": ");
        }
        const std::string_view message = KnownMessage(code);
        if (!message.empty()) {
            PutText(&dest, &room, message);
        } else {
            char number[24];
            const int size = std::snprintf(number, sizeof number, "Error %ld", static_cast<long>(code));
            PutText(&dest, &room, std::string_view(number, static_cast<std::size_t>(size)));
        }
    }
    *dest = '\0';
    return code != 0 ? TRUE : FALSE;
}

// PrintFault(code, header)
// Writes Fault's text for `code` and a line feed to the current output, as
// AROS does (not to the process's error stream); nothing for code 0.
// Result: TRUE when written (or nothing was to be written), FALSE when the
// process has no output.
BOOL PrintFault(LONG code, CONST_STRPTR header) {
    if (code == 0) {
        return TRUE;
    }
    if (Output() == nullptr) {
        return FALSE;
    }
    char text[256];
    Fault(code, header, text, sizeof text);
    Printf("%s\n", text);
    return TRUE;
}
