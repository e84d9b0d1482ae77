// Cases of the end-to-end table run on the AROS of a kit: the AROS shell
// script of each case, the boots that run them through the kit's runner,
// and the judging of what each case left. Used by aros-cases (the whole
// table) and aros-release-check (the programs of a release archive).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "arosscript.h"
#include "cases.h"

namespace e2e {

// One boot: its script, the files it takes along into SYS:run/, and its
// cases. Every file the script reads is written into `dir`.
struct Boot {
    std::string name;
    std::filesystem::path dir;
    std::string script;
    std::vector<std::string> files;
    std::vector<Case> cases;
};

// A boot, `name` a single word, whose script begins with ScriptStart,
// taking `files` along; its folder is made under `work`.
Boot NewBoot(const std::filesystem::path& work, const std::string& name,
             const std::vector<std::filesystem::path>& files);

// A file the script runs or reads, written into the boot's folder and taken
// along into SYS:run/.
void AddFile(Boot& boot, const std::string& name, const std::string& content);

// Adds the case to the boot's script: its program's output goes to
// SYS:out/<stem>.out and its return code to SYS:out/<stem>.rc, the
// stem being "c" and its place in the boot.
void AddCase(Boot& boot, const Case& c);

// The runner's own bound on one boot; whoever waits for the runner allows
// it half a minute more.
inline constexpr int kBootSeconds = 240;

// Writes the boot's script into its folder and gives the command line of
// the kit's runner that boots AROS for it, its results landing in the
// boot's out/.
std::vector<std::string> RunnerCommand(const std::filesystem::path& kit, const Boot& boot);

// The name of the AROS line, "v0" or "v1", or null for another word.
const Line* LineNamed(std::string_view name);

// Boots the kit's AROS once for each boot, all at a time, each with a
// bound of its own, and judges every case by what it left, with the
// expected values of `line`. A boot that the runner reports as failed is
// shown with its log, and its cases are still judged by their files: the
// kit's AROS has once crashed in its shutdown (ResetCallbackHandler) after
// every case had written its results. Prints one line per case.
struct Tally {
    int passed = 0;
    int failed = 0;
};
Tally RunBoots(const std::filesystem::path& kit, std::vector<Boot>& boots, Line line);

}  // namespace e2e
