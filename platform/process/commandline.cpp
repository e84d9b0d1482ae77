// The command line as ReadArgs sees it, rebuilt from the argument vector.
#include "machine/segment.h"
#include "process/process.h"

#include <hosted/machine.h>

#include <string_view>

namespace hosted {
namespace internal {
namespace {

std::string& StoredCommandLine() {
    static std::string line;
    return line;
}

std::string& StoredProgramBaseName() {
    static std::string name;
    return name;
}

bool NeedsQuotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\"") != std::string_view::npos;
}

// One argument as one ReadArgs item: quoted with the "*" escapes when
// blanks, a newline or a quote would otherwise split or end it.
void AppendArgument(std::string& line, std::string_view argument) {
    if (!NeedsQuotes(argument)) {
        line += argument;
        return;
    }
    line += '"';
    for (const char c : argument) {
        if (c == '"')
            line += "*\"";
        else if (c == '*')
            line += "**";
        else if (c == '\n')
            line += "*N";
        else
            line += c;
    }
    line += '"';
}

}  // namespace

void RecordCommandLine(int argc, char** argv) {
    std::string& line = StoredCommandLine();
    line.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        AppendArgument(line, argv[i]);
    }
    const std::string_view name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    StoredProgramBaseName() = name.substr(name.find_last_of('/') + 1);
}

}  // namespace internal

const std::string& CommandLine() { return internal::StoredCommandLine(); }
const char* ProgramBaseName() { return internal::StoredProgramBaseName().c_str(); }

}  // namespace hosted
