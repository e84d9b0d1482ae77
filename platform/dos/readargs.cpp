// ReadArgs: parses the program's command line against a template.
#include "rdargs_record.h"
#include "readargs_parse.h"

#include <hosted/faults.h>
#include <hosted/machine.h>
#include <proto/dos.h>

#include <cstdio>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The line the user types after the "?" prompt, without its line feed;
// empty at the end of input.
std::string ReadPromptedLine(CONST_STRPTR argTemplate) {
    if (Output() != nullptr) {
        Printf("%s: ", argTemplate);
        Flush(Output());
    }
    std::string line;
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
        line += static_cast<char>(c);
    }
    return line;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Where the "?" of a request for the prompt stands in `line`: its last
// item, alone or after a blank. None when the line asks for no prompt.
std::optional<std::size_t> PromptMarkOf(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && IsBlank(line[end - 1])) {
        --end;
    }
    if (end == 0 || line[end - 1] != '?') {
        return std::nullopt;
    }
    const std::size_t mark = end - 1;
    if (mark > 0 && !IsBlank(line[mark - 1])) {
        return std::nullopt;
    }
    return mark;
}

// The line to parse. For a "?" the template is shown and a line read; the
// words before the "?" stay in front of it, as on AROS (AmigaOS parses the
// typed line alone). A typed line that asks again is treated alike.
std::string LineToParse(CONST_STRPTR argTemplate) {
    std::string line = hosted::CommandLine();
    std::size_t typedFrom = 0;
    while (const std::optional<std::size_t> mark =
               PromptMarkOf(std::string_view(line).substr(typedFrom))) {
        line.erase(typedFrom + *mark);
        typedFrom = line.size();
        line += ReadPromptedLine(argTemplate);
    }
    return line;
}

LONG ParseInto(CONST_STRPTR argTemplate, SIPTR* array, RDArgs& args) {
    std::vector<hosted::dos::TemplateItem> items;
    if (const LONG error = hosted::dos::ParseTemplate(argTemplate, items); error != 0) {
        return error;
    }
    const std::string line = LineToParse(argTemplate);
    // Parse into a copy, so that the caller's array changes only on success.
    std::vector<IPTR> slots(array, array + items.size());
    if (const LONG error = hosted::dos::ParseArguments(argTemplate, line, slots, args.storage);
        error != 0) {
        return error;
    }
    std::copy(slots.begin(), slots.end(), array);
    return 0;
}

}  // namespace

// ReadArgs(template, array, args)
// Parses the command line and fills one slot of `array` per template
// item. A line whose last item is "?" shows the template and ": ", reads a
// line from standard input and parses the words before the "?" followed
// by that line. `args` may be a handle from an earlier ReadArgs, reused;
// null lets dos allocate one.
// Result: the handle, which owns every text and number the slots point at
// until FreeArgs; null on failure, with the reason in IoErr and `array`
// unchanged. A null template or array is a bad template.
RDArgs* ReadArgs(CONST_STRPTR argTemplate, SIPTR* array, RDArgs* args) {
    if (argTemplate == nullptr || array == nullptr) {
        SetIoErr(ERROR_BAD_TEMPLATE);
        return nullptr;
    }
    if (hosted::ShouldFail("ReadArgs")) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    try {
        std::unique_ptr<RDArgs> fresh;
        if (args == nullptr) {
            fresh = std::make_unique<RDArgs>();
            args = fresh.get();
        } else {
            args->storage.Clear();
        }
        if (const LONG error = ParseInto(argTemplate, array, *args); error != 0) {
            SetIoErr(error);
            return nullptr;
        }
        fresh.release();
        return args;
    } catch (const std::bad_alloc&) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return nullptr;
    }
}
