// ReadArgs' parser against both programs' templates with any command line.
// The first byte picks the template, the rest is the line. What a parse
// yields must be what each program relies on: switches exactly DOSTRUE or
// 0, a number slot null or the address of a number that the parse keeps,
// and a failure only with one of ReadArgs' own error codes.
#include "dos/readargs_parse.h"

#include <commands.h>
#include <dos/dos.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace hosted::dos;

// Tavish's template as its command table gives it: every name a switch.
const std::string TavishTemplate = [] {
    std::string text;
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        text += std::string(text.empty() ? "" : ",") + row->Name + "/S";
    return text;
}();
constexpr std::size_t TavishSlots = std::size(ControlCommands) - 1;
constexpr std::string_view MurmelTemplate = "D=DEBUG/K/N,M=MODULEOFF/S,S=SEVERITYOFF/S,H=HELP/S";
constexpr std::size_t MurmelSlots = 4;

constexpr IPTR DosTrue = static_cast<IPTR>(-1);

[[noreturn]] void Fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "fuzz: %s for the line \"%.*s\"\n", what, static_cast<int>(line.size()), line.data());
    std::abort();
}

bool IsReadArgsError(LONG code) {
    constexpr std::array<LONG, 5> codes = {ERROR_BAD_NUMBER, ERROR_REQUIRED_ARG_MISSING, ERROR_KEY_NEEDS_ARG,
                                           ERROR_TOO_MANY_ARGS, ERROR_UNMATCHED_QUOTES};
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool IsSwitchValue(IPTR slot) { return slot == 0 || slot == DosTrue; }

bool KeptNumber(const ArgStorage& storage, IPTR slot) {
    for (const LONG& number : storage.numbers)
        if (reinterpret_cast<IPTR>(&number) == slot) return true;
    return false;
}

void ParseForTavish(std::string_view line) {
    std::array<IPTR, TavishSlots> slots{};
    ArgStorage storage;
    const LONG result = ParseArguments(TavishTemplate, line, slots, storage);
    if (result != 0) {
        if (!IsReadArgsError(result)) Fail("an unknown error code", line);
        return;
    }
    if (!std::all_of(slots.begin(), slots.end(), IsSwitchValue)) Fail("a switch that is neither set nor clear", line);
}

void ParseForMurmel(std::string_view line) {
    std::array<IPTR, MurmelSlots> slots{};
    ArgStorage storage;
    const LONG result = ParseArguments(MurmelTemplate, line, slots, storage);
    if (result != 0) {
        if (!IsReadArgsError(result)) Fail("an unknown error code", line);
        return;
    }
    if (slots[0] != 0 && !KeptNumber(storage, slots[0])) Fail("a DEBUG slot that is not a kept number", line);
    if (!std::all_of(slots.begin() + 1, slots.end(), IsSwitchValue)) Fail("a switch that is neither set nor clear", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0)
        ParseForTavish(line);
    else
        ParseForMurmel(line);
    return 0;
}
