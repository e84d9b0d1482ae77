// aros-release-check: a release archive as a user of its AROS line meets
// it. It extracts the archive with lhasa, checks that it holds one folder
// named as the archive with Tavish, Murmel and the .readme that lies
// beside the archive, copies the two programs to the kit's AROS and runs
// there "Version Tavish FULL", "Version Murmel FULL", "Tavish HELP", one
// Tavish exchange and one Murmel record with the AROS stand-in, each held
// against the values that the end-to-end table expects on that line.
// Exit status 0 when all of it passed, 1 when something failed, 2 on a
// usage or set-up error.
//
//   aros-release-check LINE KIT ARCHIVE TOOLS
// LINE: v0 or v1; KIT: that line's AROS kit; ARCHIVE: the .lha; TOOLS: the
// AROS executable aros-standin of that line.
#include <version.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "aros_boot.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

// The cases of the table that the release check runs.
constexpr std::string_view kReleaseCases[] = {"HelpWithoutDaemon", "TextAnswer", "OneRecord"};

constexpr std::string_view kPrograms[] = {"Tavish", "Murmel"};

// What AROS's Version prints with FULL for a program of this release: its
// name, the version and the date of the cookie (dd.mm.yyyy) as the
// default locale writes a date, mm/dd/yy.
std::string VersionLine(std::string_view program) {
    const std::string release = CHRONAVEL_RELEASE;
    const std::size_t open = release.find('(');
    const std::string day = release.substr(open + 1, 2);
    const std::string month = release.substr(open + 4, 2);
    const std::string year = release.substr(open + 9, 2);
    return std::string(program) + " " CHRONAVEL_VERSION " (" + month + "/" + day + "/" + year + ")\n";
}

// Every file under `root`, as paths relative to it, sorted.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Extracts the archive into `into` and checks what it holds. True when it
// holds exactly the folder of the two programs and the .readme beside it.
bool CheckArchive(const fs::path& archive, const fs::path& into) {
    // lhasa by its own name: jlha-utils installs itself as "lha" too.
    const std::vector<std::string> extract{"/usr/bin/env", "lhasa", "xq2w=" + into.string(), archive.string()};
    const testsupport::RunResult extracted = testsupport::Run(extract, testsupport::WithTimeout(std::chrono::seconds(60)));
    if (extracted.exitCode != 0) {
        std::printf("FAILED  lhasa could not extract %s:\n%s", archive.c_str(),
                    testsupport::Describe(extract, extracted).c_str());
        return false;
    }
    const std::string folder = archive.stem().string();
    std::vector<std::string> expected{folder + "/" + folder + ".readme"};
    for (std::string_view program : kPrograms) expected.push_back(folder + "/" + std::string(program));
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> found = FilesUnder(into);
    if (found != expected) {
        std::printf("FAILED  the archive holds:\n");
        for (const std::string& file : found) std::printf("  %s\n", file.c_str());
        return false;
    }
    fs::path beside = archive;
    beside.replace_extension(".readme");
    if (!fs::exists(beside) ||
        testsupport::ReadFile(beside.string()) !=
            testsupport::ReadFile((into / folder / (folder + ".readme")).string())) {
        std::printf("FAILED  the archive's .readme is not the one beside it, %s\n", beside.c_str());
        return false;
    }
    std::printf("ok      %s holds %s with Tavish, Murmel and its .readme\n", archive.filename().c_str(),
                folder.c_str());
    return true;
}

// The Version lines of the boot: each program's output and return code
// into SYS:out/version-<program>.
void AddVersionChecks(e2e::Boot& boot) {
    for (std::string_view program : kPrograms) {
        const std::string out = "SYS:out/version-" + std::string(program);
        boot.script += "Version >" + out + ".out " + std::string(program) + " FULL\n";
        boot.script += "Echo \"$RC\" >" + out + ".rc\n";
    }
}

void CheckVersions(const e2e::Boot& boot, e2e::Tally& tally) {
    for (std::string_view program : kPrograms) {
        const fs::path out = boot.dir / "out" / ("version-" + std::string(program));
        const std::string got = e2e::ReadIfThere(out.string() + ".out");
        const std::string rc = e2e::ReadIfThere(out.string() + ".rc");
        if (got == VersionLine(program) && rc == "0\n") {
            std::printf("ok      Version %s FULL\n", std::string(program).c_str());
            ++tally.passed;
            continue;
        }
        ++tally.failed;
        std::printf("FAILED  Version %s FULL: expected return code 0 and \"%s\", got return code \"%s\" and \"%s\"\n",
                    std::string(program).c_str(), VersionLine(program).c_str(), rc.c_str(), got.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const e2e::Line* line = argc == 5 ? e2e::LineNamed(argv[1]) : nullptr;
    if (line == nullptr) {
        std::fprintf(stderr, "usage: aros-release-check v0|v1 KIT ARCHIVE TOOLS\n");
        return 2;
    }
    const fs::path kit = argv[2];
    const fs::path archive = argv[3];
    const fs::path standin = fs::path(argv[4]) / e2e::kArosStandin;
    if (!e2e::AllThere("aros-release-check", {kit / "bin" / "aros-run", archive, standin})) return 2;
    const testsupport::TempDir work;
    const fs::path extracted = fs::path(work.path()) / "extracted";
    if (!CheckArchive(archive, extracted)) return 1;

    const fs::path folder = extracted / archive.stem();
    std::vector<e2e::Boot> boots{
        e2e::NewBoot(work.path(), "release", {folder / "Tavish", folder / "Murmel", standin})};
    AddVersionChecks(boots[0]);
    for (std::string_view name : kReleaseCases) {
        const auto found = std::find_if(std::begin(e2e::Cases), std::end(e2e::Cases),
                                        [&](const e2e::Case& c) { return c.name == name; });
        if (found == std::end(e2e::Cases)) {
            std::fprintf(stderr, "aros-release-check: the table has no case %s\n", std::string(name).c_str());
            return 2;
        }
        e2e::AddCase(boots[0], *found);
    }
    e2e::Tally tally = e2e::RunBoots(kit, boots, *line);
    CheckVersions(boots[0], tally);
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
