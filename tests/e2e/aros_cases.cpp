// aros-cases: the end-to-end table on AROS. It writes one AROS shell script
// for the Tavish cases and one for the Murmel cases, boots the kit's AROS
// once for each (both at a time) with the kit's runner, and compares each
// case's standard output (times of day masked) and return code with the
// same expected values as the hosted run. Exit status 0 when every case
// passed, 1 when one failed, 2 on a usage or set-up error. A boot that the
// runner reports as failed is shown with its log, and its cases are judged
// by what they left: the kit's AROS has once crashed in its shutdown
// (ResetCallbackHandler) after every case had written its results.
//
//   aros-cases LINE KIT BIN TOOLS
// LINE: the kit's AROS line, v0 or v1, whose expected values are held;
// KIT: the AROS kit (bin/aros-run); BIN: the AROS executables Tavish and
// Murmel; TOOLS: the AROS executable aros-standin.
#include <control/controlrequest.h>
#include <logviewer/logrecord.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "expected.h"
#include "process.h"

namespace {

using namespace testsupport;
using e2e::Case;
using e2e::Program;
namespace fs = std::filesystem;

constexpr const char* kStandin = "aros-standin";
// The runner's own bound on one boot, and ours on the runner.
constexpr int kBootSeconds = 240;

// One boot: its script, the files it takes along, and its cases.
struct Boot {
    std::string name;
    std::string script;
    std::vector<std::string> files;
    std::vector<std::size_t> cases;  // indexes into e2e::Cases
};

// A word of an AROS command line in double quotes. AROS's argument parser
// takes '*' as its escape and '"' as the quote, which no case uses.
std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

constexpr bool StandinWordsNeedNoEscape() {
    for (const Case& c : e2e::Cases)
        for (char ch : c.standin)
            if (ch == '"' || ch == '*') return false;
    return true;
}
static_assert(StandinWordsNeedNoEscape(), "a stand-in word of the table holds '\"' or '*'");

std::string StandinWords(const Case& c) {
    std::string words;
    for (const auto& word : e2e::Words(c.standin, '|')) words += " " + Quoted(word);
    return words;
}

std::string Stem(std::size_t index) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "c%03zu", index);
    return stem;
}

// A file the script runs or reads, written into the boot's directory and
// taken along into SYS:run/.
void AddFile(Boot& boot, const fs::path& dir, const std::string& name, const std::string& content) {
    WriteFile((dir / name).string(), content);
    boot.files.push_back((dir / name).string());
}

// A script run in the background by Run: FailAt 21, so that it goes on
// after a failing command, the command, then its return code into `rc`,
// renamed into place so that the file appears whole.
std::string BackgroundScript(const std::string& command, const std::string& rc) {
    return "FailAt 21\n" + command + "\nEcho \"$RC\" >" + rc + ".tmp\nRename " + rc + ".tmp " + rc + "\n";
}

void AddTavishCase(Boot& boot, const fs::path& dir, std::size_t index) {
    const Case& c = e2e::Cases[index];
    const std::string stem = Stem(index);
    std::string& s = boot.script;
    if (c.daemon) {
        AddFile(boot, dir, stem + ".daemon",
                BackgroundScript(std::string(kStandin) + " >NIL:" + StandinWords(c),
                                 "SYS:out/" + stem + ".daemon-rc"));
        s += "Run >NIL: Execute " + stem + ".daemon\n";
        s += std::string(kStandin) + " --await-port " + CONTROL_PORT_NAME + "\n";
    }
    std::string input;
    if (!c.input.empty()) {
        AddFile(boot, dir, stem + ".input", std::string(c.input));
        input = " <" + stem + ".input";
    }
    s += "Tavish" + input + " >SYS:out/" + stem + ".out " + std::string(c.args) + "\n";
    s += "Echo \"$RC\" >SYS:out/" + stem + ".rc\n";
    if (c.daemon) {
        s += "Break `Status COMMAND=" + std::string(kStandin) + "` C\n";
        s += std::string(kStandin) + " --await-file SYS:out/" + stem + ".daemon-rc\n";
    }
}

void AddMurmelCase(Boot& boot, const fs::path& dir, std::size_t index) {
    const Case& c = e2e::Cases[index];
    const std::string stem = Stem(index);
    const std::string run = "Murmel >SYS:out/" + stem + ".out " + std::string(c.args);
    std::string& s = boot.script;
    if (!c.untilBreak) {
        s += run + "\nEcho \"$RC\" >SYS:out/" + stem + ".rc\n";
        return;
    }
    AddFile(boot, dir, stem + ".viewer", BackgroundScript(run, "SYS:out/" + stem + ".rc"));
    s += "Run >NIL: Execute " + stem + ".viewer\n";
    s += std::string(kStandin) + " --await-port " + LOG_PORT_NAME + "\n";
    if (!c.records.empty()) {
        AddFile(boot, dir, stem + ".records", std::string(c.records));
        s += std::string(kStandin) + " >SYS:out/" + stem + ".posted --no-control --post " + stem +
             ".records --exit-when-done --escapes" + StandinWords(c) + "\n";
    }
    s += "Break `Status COMMAND=Murmel` C\n";
    s += std::string(kStandin) + " --await-file SYS:out/" + stem + ".rc\n";
}

std::string ReadIfThere(const fs::path& path) { return fs::exists(path) ? ReadFile(path.string()) : ""; }

// Compares one case's results with what `line` is expected to give; prints
// what differs. True when it passed.
bool CheckCase(std::size_t index, const fs::path& out, e2e::Line line) {
    const Case c = e2e::AsOn(e2e::Cases[index], line);
    const std::string stem = Stem(index);
    std::string rcText = ReadIfThere(out / (stem + ".rc"));
    while (!rcText.empty() && (rcText.back() == '\n' || rcText.back() == ' ')) rcText.pop_back();
    const int rc = rcText.empty() ? -1 : std::atoi(rcText.c_str());
    const std::string got = e2e::MaskTimes(ReadIfThere(out / (stem + ".out")));
    const std::string expected = e2e::ExpectedOutput(c, e2e::ProgramName(c.program));
    std::string posted;
    if (c.untilBreak && !c.records.empty()) {
        posted = ReadIfThere(out / (stem + ".posted"));
        if (posted == e2e::AllRecordsBack(c)) posted.clear();
    }
    if (rc == c.rc && got == expected && posted.empty()) {
        std::printf("ok      %s\n", std::string(c.name).c_str());
        return true;
    }
    std::printf("FAILED  %s: %s %s\n", std::string(c.name).c_str(),
                std::string(e2e::ProgramName(c.program)).c_str(), std::string(c.args).c_str());
    std::printf("--- expected return code %d and standard output:\n%s", c.rc, expected.c_str());
    std::printf("--- return code %s and standard output, times masked:\n%s",
                rcText.empty() ? "(none)" : rcText.c_str(), got.c_str());
    if (!posted.empty()) std::printf("--- the stand-in's posting:\n%s", posted.c_str());
    std::printf("---\n");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view lineName = argc == 5 ? argv[1] : "";
    if (lineName != "v0" && lineName != "v1") {
        std::fprintf(stderr, "usage: aros-cases v0|v1 KIT BIN TOOLS\n");
        return 2;
    }
    const e2e::Line line = lineName == "v0" ? e2e::Line::V0 : e2e::Line::V1;
    const fs::path kit = argv[2];
    const fs::path runner = kit / "bin" / "aros-run";
    const std::vector<fs::path> programs{fs::path(argv[3]) / "Tavish", fs::path(argv[3]) / "Murmel",
                                         fs::path(argv[4]) / kStandin};
    std::vector<fs::path> needed = programs;
    needed.push_back(runner);
    for (const fs::path& path : needed) {
        if (!fs::exists(path)) {
            std::fprintf(stderr, "aros-cases: %s is missing\n", path.c_str());
            return 2;
        }
    }
    const TempDir work;
    std::vector<Boot> boots{{"tavish", {}, {}, {}}, {"murmel", {}, {}, {}}};
    for (Boot& boot : boots) {
        fs::create_directories(fs::path(work.path()) / boot.name);
        // An Echo first: the console's first line must not come from a
        // program that uses the C library's stdio (see docs/aros.md).
        boot.script = "Echo \"" + boot.name + " cases\"\n";
        for (const fs::path& program : programs) boot.files.push_back(program.string());
    }
    for (std::size_t index = 0; index < std::size(e2e::Cases); ++index) {
        const bool tavish = e2e::Cases[index].program == Program::Tavish;
        Boot& boot = boots[tavish ? 0 : 1];
        const fs::path dir = fs::path(work.path()) / boot.name;
        boot.cases.push_back(index);
        if (tavish)
            AddTavishCase(boot, dir, index);
        else
            AddMurmelCase(boot, dir, index);
    }

    // Both boots at a time, each with a bound of its own.
    std::vector<std::unique_ptr<Process>> runs;
    for (Boot& boot : boots) {
        const fs::path dir = fs::path(work.path()) / boot.name;
        WriteFile((dir / "cases.script").string(), boot.script);
        std::vector<std::string> command{runner.string(), "--timeout", std::to_string(kBootSeconds),
                                         "--out", (dir / "out").string(), (dir / "cases.script").string()};
        command.insert(command.end(), boot.files.begin(), boot.files.end());
        runs.push_back(std::make_unique<Process>(command));
    }
    int passed = 0;
    int failed = 0;
    for (std::size_t i = 0; i < boots.size(); ++i) {
        const RunResult result = runs[i]->Wait(std::chrono::seconds(kBootSeconds + 30));
        if (result.exitCode != 0) {
            std::printf("The %s boot failed:\n%s", boots[i].name.c_str(),
                        Describe(runs[i]->Argv(), result).c_str());
        }
        const fs::path out = fs::path(work.path()) / boots[i].name / "out";
        for (std::size_t index : boots[i].cases) (CheckCase(index, out, line) ? passed : failed)++;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
