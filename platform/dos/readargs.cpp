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
#include <string>
#include <vector>

namespace {

// The line the user types after the "?" prompt, without its line feed;
// empty at the end of input.
std::string ReadPromptedLine(CONST_STRPTR argTemplate) {
    if (Output() != 0) {
        Printf("%s: ", argTemplate);
        Flush(Output());
    }
    std::string line;
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
        line += static_cast<char>(c);
    }
    return line;
}

bool IsHelpRequest(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    return line == "?";
}

LONG ParseInto(CONST_STRPTR argTemplate, IPTR* array, RDArgs& args) {
    std::vector<hosted::dos::TemplateItem> items;
    if (const LONG error = hosted::dos::ParseTemplate(argTemplate, items); error != 0) {
        return error;
    }
    std::string line = hosted::CommandLine();
    if (IsHelpRequest(line)) {
        line = ReadPromptedLine(argTemplate);
    }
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
// Parses the command line (or, for "?", a line read from standard input
// after the template has been shown) and fills one slot of `array` per
// template item. `args` may be a handle from an earlier ReadArgs, reused;
// null lets dos allocate one.
// Result: the handle, which owns every text and number the slots point at
// until FreeArgs; null on failure, with the reason in IoErr and `array`
// unchanged. A null template or array is a bad template.
RDArgs* ReadArgs(CONST_STRPTR argTemplate, IPTR* array, RDArgs* args) {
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
