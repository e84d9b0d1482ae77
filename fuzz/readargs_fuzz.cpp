// ReadArgs' parser against both programs' templates with any command line:
// Tavish's as its own InitializeArgs builds it, Murmel's as it passes it.
// The first byte picks the template, the rest is the line. What a parse
// yields must be what each program relies on: switches exactly DOSTRUE or
// 0, a number slot null or the address of a number that the parse keeps,
// and a failure only with one of ReadArgs' own error codes.
#include "dos/readargs_parse.h"

#include <control/commands.h>
#include <control/state.h>
#include <dos/dos.h>
#include <hosted/machine.h>
#include <logviewer/state.h>
#include <proto/exec.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace hosted::dos;

constexpr IPTR DosTrue = static_cast<IPTR>(-1);

[[noreturn]] void Fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "fuzz: %s for the line \"%.*s\"\n", what, static_cast<int>(line.size()), line.data());
    std::abort();
}

bool IsReadArgsError(LONG code) {
    constexpr std::array<LONG, 6> codes = {ERROR_BAD_NUMBER, ERROR_REQUIRED_ARG_MISSING, ERROR_KEY_NEEDS_ARG,
                                           ERROR_TOO_MANY_ARGS, ERROR_LINE_TOO_LONG, ERROR_BAD_TEMPLATE};
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool IsSwitchValue(IPTR slot) { return slot == 0 || slot == DosTrue; }

bool KeptNumber(const ArgStorage& storage, IPTR slot) {
    for (const LONG& number : storage.numbers)
        if (reinterpret_cast<IPTR>(&number) == slot) return true;
    return false;
}

void ParseForTavish(std::string_view line) {
    std::vector<IPTR> slots(static_cast<std::size_t>(CommandCount));
    ArgStorage storage;
    const LONG result = ParseArguments(ArgTemplate, line, slots, storage);
    if (result != 0) {
        if (!IsReadArgsError(result)) Fail("an unknown error code", line);
        return;
    }
    if (!std::all_of(slots.begin(), slots.end(), IsSwitchValue)) Fail("a switch that is neither set nor clear", line);
}

void ParseForMurmel(std::string_view line) {
    std::array<IPTR, LOGGER_ARG_COUNT> slots{};
    ArgStorage storage;
    const LONG result = ParseArguments(LOGGER_TEMPLATE, line, slots, storage);
    if (result != 0) {
        if (!IsReadArgsError(result)) Fail("an unknown error code", line);
        return;
    }
    const IPTR debug = slots[LOGGER_ARG_DEBUG];
    if (debug != 0 && !KeptNumber(storage, debug)) Fail("a DEBUG slot that is not a kept number", line);
    for (const int slot : {LOGGER_ARG_MODULEOFF, LOGGER_ARG_SEVERITYOFF, LOGGER_ARG_HELP})
        if (!IsSwitchValue(slots[static_cast<std::size_t>(slot)])) Fail("a switch that is neither set nor clear", line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string error;
    if (!hosted::Attach(*argc, *argv, error) || (MemoryPool = CreatePool(MEMF_CLEAR, 2048, 256)) == nullptr ||
        InitializeArgs() == FALSE) {
        std::fprintf(stderr, "fuzz: cannot build Tavish's template: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0)
        ParseForTavish(line);
    else
        ParseForMurmel(line);
    return 0;
}
