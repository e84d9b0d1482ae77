// aros-wrong-line: Tavish and Murmel of one AROS line run on the AROS of
// the other line, as a user who took the wrong archive meets them. Each
// row of the table runs a program there, with its output redirected, and
// expects the one line that names the archive to install and return code
// 20, whatever the arguments; after the rows the shell must still run
// (AROS did not halt) and AROS must shut down as the runner expects. Exit status
// 0 when all of it passed, 1 when something failed, 2 on a usage error.
//
//   aros-wrong-line LINE KIT BIN
// LINE: v0 or v1, the line of KIT; KIT: that line's AROS kit; BIN: the
// folder that holds Tavish and Murmel built for the other line (the lane
// gives it the folder of that line's release archive).
#include <line_refusal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "aros_boot.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadIfThere;

struct Row {
    std::string_view program;
    std::string_view args;
};

// No arguments, a valid command line, a usage error and a Murmel that
// would wait for records on its own line: the entry refuses before any of
// them is read.
constexpr Row kRows[] = {
    {"Tavish", ""}, {"Tavish", "VERSION NUMBER"}, {"Tavish", "BOGUS"}, {"Murmel", ""}, {"Murmel", "DEBUG=3 MODULEOFF"},
};

constexpr const char* kAfterRows = "the shell runs on";

// The line each program of the other line writes on the AROS of a line.
struct Refusal {
    std::string_view program;
    std::string_view line;
    std::string_view text;
};
constexpr Refusal kRefusals[] = {
    {"Tavish", "v0", CHRONAVEL_LINE_REFUSAL("Tavish", "v1", "v0")},
    {"Tavish", "v1", CHRONAVEL_LINE_REFUSAL("Tavish", "v0", "v1")},
    {"Murmel", "v0", CHRONAVEL_LINE_REFUSAL("Murmel", "v1", "v0")},
    {"Murmel", "v1", CHRONAVEL_LINE_REFUSAL("Murmel", "v0", "v1")},
};

std::string RefusalOf(std::string_view program, std::string_view line) {
    for (const Refusal& refusal : kRefusals)
        if (refusal.program == program && refusal.line == line) return std::string(refusal.text);
    return "";
}

std::string Stem(std::size_t index) { return "w" + std::to_string(index); }

bool CheckRow(const Row& row, const fs::path& out, std::size_t index, std::string_view line) {
    const std::string got = ReadIfThere(out / (Stem(index) + ".out"));
    const std::string rc = ReadIfThere(out / (Stem(index) + ".rc"));
    const std::string expected = RefusalOf(row.program, line);
    const std::string shown = std::string(row.program) + (row.args.empty() ? "" : " ") + std::string(row.args);
    if (got == expected && rc == "20\n") {
        std::printf("ok      %s on AROS %s\n", shown.c_str(), std::string(line).c_str());
        return true;
    }
    std::printf("FAILED  %s on AROS %s: expected return code 20 and \"%s\", got return code \"%s\" and \"%s\"\n",
                shown.c_str(), std::string(line).c_str(), expected.c_str(), rc.c_str(), got.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view line = argc == 4 ? argv[1] : "";
    if (e2e::LineNamed(line) == nullptr) {
        std::fprintf(stderr, "usage: aros-wrong-line v0|v1 KIT BIN\n");
        return 2;
    }
    const fs::path kit = argv[2];
    const fs::path bin = argv[3];
    if (!e2e::AllThere("aros-wrong-line", {kit / "bin" / "aros-run", bin / "Tavish", bin / "Murmel"})) return 2;
    const testsupport::TempDir work;
    e2e::Boot boot = e2e::NewBoot(work.path(), "wrong-line", {bin / "Tavish", bin / "Murmel"});
    for (std::size_t index = 0; index < std::size(kRows); ++index) {
        const Row& row = kRows[index];
        boot.script += std::string(row.program) + " >SYS:out/" + Stem(index) + ".out " + std::string(row.args) + "\n";
        boot.script += "Echo \"$RC\" >SYS:out/" + Stem(index) + ".rc\n";
    }
    boot.script += std::string("Echo \"") + kAfterRows + "\" >SYS:out/after\n";

    const std::vector<std::string> command = e2e::RunnerCommand(kit, boot);
    const testsupport::RunResult result =
        testsupport::Run(command, testsupport::WithTimeout(std::chrono::seconds(e2e::kBootSeconds + 30)));
    e2e::Tally tally;
    const fs::path out = boot.dir / "out";
    for (std::size_t index = 0; index < std::size(kRows); ++index)
        (CheckRow(kRows[index], out, index, line) ? tally.passed : tally.failed)++;
    // The runner's 0: the script ended and AROS shut down, without a
    // Software Failure or a time-out; or the kit's known crash in its
    // shutdown, after the script had ended.
    const bool ranOn = ReadIfThere(out / "after") == std::string(kAfterRows) + "\n";
    const bool shutdownCrash = e2e::ShutdownCrash(result, ranOn);
    if (ranOn && (result.exitCode == 0 || shutdownCrash)) {
        std::printf("ok      AROS %s runs on after the refusals%s\n", std::string(line).c_str(),
                    shutdownCrash ? " (AROS crashed in its shutdown, after the script)" : "");
        ++tally.passed;
    } else {
        std::printf("FAILED  AROS %s after the refusals:\n%s", std::string(line).c_str(),
                    testsupport::Describe(command, result).c_str());
        ++tally.failed;
    }
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
