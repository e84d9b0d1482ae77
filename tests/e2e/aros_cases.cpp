// aros-cases: the end-to-end table on AROS. It writes one AROS shell script
// for the Tavish cases and one for the Murmel cases, boots the kit's AROS
// once for each (both at a time) with the kit's runner, and compares each
// case's standard output (times of day masked) and return code with the
// values that the table expects on the kit's line. Exit status 0 when
// every case passed, 1 when one failed, 2 on a usage or set-up error.
//
//   aros-cases LINE KIT BIN TOOLS
// LINE: the kit's AROS line, v0 or v1; KIT: the AROS kit (bin/aros-run);
// BIN: the AROS executables Tavish and Murmel; TOOLS: the AROS executable
// aros-standin.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "aros_boot.h"
#include "process.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const e2e::Line* line = argc == 5 ? e2e::LineNamed(argv[1]) : nullptr;
    if (line == nullptr) {
        std::fprintf(stderr, "usage: aros-cases v0|v1 KIT BIN TOOLS\n");
        return 2;
    }
    const fs::path kit = argv[2];
    const std::vector<fs::path> programs{fs::path(argv[3]) / "Tavish", fs::path(argv[3]) / "Murmel",
                                         fs::path(argv[4]) / e2e::kArosStandin};
    std::vector<fs::path> needed = programs;
    needed.push_back(kit / "bin" / "aros-run");
    if (!e2e::AllThere("aros-cases", needed)) return 2;
    const testsupport::TempDir work;
    std::vector<e2e::Boot> boots{e2e::NewBoot(work.path(), "tavish", programs),
                                 e2e::NewBoot(work.path(), "murmel", programs)};
    for (const e2e::Case& c : e2e::Cases) e2e::AddCase(boots[c.program == e2e::Program::Tavish ? 0 : 1], c);
    const e2e::Tally tally = e2e::RunBoots(kit, boots, *line);
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
