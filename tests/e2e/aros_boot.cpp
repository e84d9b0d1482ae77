/*
 * Turns cases of the table into an AROS shell script, boots AROS with it and judges the files the
 * cases leave in the boot's out folder. NewBoot starts a boot, AddCase appends a case's commands
 * and side files, and RunBoots writes the scripts out, starts the runners and hands each case to
 * CheckCase. Script and judging agree on file names because both derive the stem from a case's
 * place in Boot::cases, so that vector must not be reordered in between. Cases share one script,
 * so each stops its background program before the next begins.
 */
#include "aros_boot.h"

#include <control/controlrequest.h>
#include <logviewer/logrecord.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "expected.h"
#include "process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::Process;
using testsupport::RunResult;

// Inside a quoted AmigaDOS word "*" escapes and a quote ends the word. Scanning the table at
// compile time makes a row holding either fail the build.
constexpr bool StandinWordsNeedNoEscape() {
    for (const Case& c : Cases)
        for (char ch : c.standin)
            if (ch == '"' || ch == '*') return false;
    return true;
}
static_assert(StandinWordsNeedNoEscape(), "a stand-in word of the table holds '\"' or '*'");

// Each word brings its own leading space, so the result can be appended straight after a command
// or an option.
std::string StandinWords(const Case& c) {
    std::string words;
    for (const auto& word : Words(c.standin, '|')) words += " " + Quoted(word);
    return words;
}

// Pads to three digits: 7 gives "c007", while 1000 gives "c1000".
std::string Stem(std::size_t index) {
    char stem[24];
    std::snprintf(stem, sizeof stem, "c%03zu", index);
    return stem;
}

void AddTavishCase(Boot& boot, const Case& c, const std::string& stem) {
    const std::string standin = kArosStandin;
    std::string& s = boot.script;
    if (c.daemon) {
        AddFile(boot, stem + ".daemon",
                BackgroundScript(standin + " >NIL:" + StandinWords(c), "SYS:out/" + stem + ".daemon-rc"));
        s += "Run >NIL: Execute " + stem + ".daemon\n";
        s += standin + " --await-port " + CONTROL_PORT_NAME + "\n";
    }
    std::string input;
    if (!c.input.empty()) {
        AddFile(boot, stem + ".input", std::string(c.input));
        input = " <" + stem + ".input";
    }
    s += "Tavish" + input + " >SYS:out/" + stem + ".out " + std::string(c.args) + "\n";
    // $RC holds the return code of the command just run, so nothing may come between the program
    // and this Echo.
    s += "Echo \"$RC\" >SYS:out/" + stem + ".rc\n";
    if (c.daemon) {
        s += "Break `Status COMMAND=" + standin + "` C\n";
        s += standin + " --await-file SYS:out/" + stem + ".daemon-rc\n";
    }
}

void AddMurmelCase(Boot& boot, const Case& c, const std::string& stem) {
    const std::string standin = kArosStandin;
    const std::string run = "Murmel >SYS:out/" + stem + ".out " + std::string(c.args);
    std::string& s = boot.script;
    if (!c.untilBreak) {
        s += run + "\nEcho \"$RC\" >SYS:out/" + stem + ".rc\n";
        return;
    }
    // The viewer runs until it is broken, so it goes to the background, and its return code is
    // written from there once it ends.
    AddFile(boot, stem + ".viewer", BackgroundScript(run, "SYS:out/" + stem + ".rc"));
    s += "Run >NIL: Execute " + stem + ".viewer\n";
    s += standin + " --await-port " + LOG_PORT_NAME + "\n";
    if (!c.records.empty()) {
        AddFile(boot, stem + ".records", std::string(c.records));
        s += standin + " >SYS:out/" + stem + ".posted --no-control --post " + stem +
             ".records --exit-when-done --escapes" + StandinWords(c) + "\n";
    }
    s += "Break `Status COMMAND=Murmel` C\n";
    s += standin + " --await-file SYS:out/" + stem + ".rc\n";
}

// Compares one case's results with what `line` is expected to give; prints
// what differs. True when it passed.
bool CheckCase(const Case& asTabled, const std::string& stem, const fs::path& out, Line line) {
    const Case c = AsOn(asTabled, line);
    // Echo's line end is trimmed before the number is read. With no text the code is -1, shown as
    // "(none)" in the report.
    std::string rcText = ReadIfThere(out / (stem + ".rc"));
    while (!rcText.empty() && (rcText.back() == '\n' || rcText.back() == ' ')) rcText.pop_back();
    const int rc = rcText.empty() ? -1 : std::atoi(rcText.c_str());
    const std::string got = MaskTimes(ReadIfThere(out / (stem + ".out")));
    const std::string expected = ExpectedOutput(c, ProgramName(c.program));
    std::string posted;
    if (c.untilBreak && !c.records.empty()) {
        posted = ReadIfThere(out / (stem + ".posted"));
        if (posted == AllRecordsBack(c)) posted.clear();
    }
    if (rc == c.rc && got == expected && posted.empty()) {
        std::printf("ok      %s\n", std::string(c.name).c_str());
        return true;
    }
    std::printf("FAILED  %s: %s %s\n", std::string(c.name).c_str(), std::string(ProgramName(c.program)).c_str(),
                std::string(c.args).c_str());
    std::printf("--- expected return code %d and standard output:\n%s", c.rc, expected.c_str());
    std::printf("--- return code %s and standard output, times masked:\n%s",
                rcText.empty() ? "(none)" : rcText.c_str(), got.c_str());
    if (!posted.empty()) std::printf("--- the stand-in's posting:\n%s", posted.c_str());
    std::printf("---\n");
    return false;
}

}  // namespace

Boot NewBoot(const fs::path& work, const std::string& name, const std::vector<fs::path>& files) {
    Boot boot{name, work / name, ScriptStart(name + " cases"), {}, {}};
    fs::create_directories(boot.dir);
    for (const fs::path& file : files) boot.files.push_back(file.string());
    return boot;
}

void AddFile(Boot& boot, const std::string& name, const std::string& content) {
    testsupport::WriteFile((boot.dir / name).string(), content);
    boot.files.push_back((boot.dir / name).string());
}

void AddCase(Boot& boot, const Case& c) {
    const std::string stem = Stem(boot.cases.size());
    boot.cases.push_back(c);
    if (c.program == Program::Tavish)
        AddTavishCase(boot, c, stem);
    else
        AddMurmelCase(boot, c, stem);
}

// The pointers lead to static constants, so they stay valid and the caller frees nothing.
const Line* LineNamed(std::string_view name) {
    static constexpr Line kV0 = Line::V0;
    static constexpr Line kV1 = Line::V1;
    if (name == "v0") return &kV0;
    if (name == "v1") return &kV1;
    return nullptr;
}

// The script is written as it stands now, so every AddCase must come before this call.
std::vector<std::string> RunnerCommand(const fs::path& kit, const Boot& boot) {
    testsupport::WriteFile((boot.dir / "cases.script").string(), boot.script);
    return RunnerArgv(kit, kBootSeconds, boot.dir / "out", 0, boot.dir / "cases.script", boot.files);
}

Tally RunBoots(const fs::path& kit, std::vector<Boot>& boots, Line line) {
    std::vector<std::unique_ptr<Process>> runs;
    for (const Boot& boot : boots) runs.push_back(std::make_unique<Process>(RunnerCommand(kit, boot)));
    Tally tally;
    for (std::size_t i = 0; i < boots.size(); ++i) {
        // The wait is 270 seconds against the runner's own 240, so the runner can give up first
        // and still report.
        const RunResult result = runs[i]->Wait(std::chrono::seconds(kBootSeconds + 30));
        if (result.exitCode != 0) {
            std::printf("The %s boot failed:\n%s", boots[i].name.c_str(),
                        testsupport::Describe(runs[i]->Argv(), result).c_str());
        }
        const fs::path out = boots[i].dir / "out";
        for (std::size_t index = 0; index < boots[i].cases.size(); ++index)
            (CheckCase(boots[i].cases[index], Stem(index), out, line) ? tally.passed : tally.failed)++;
    }
    return tally;
}

}  // namespace e2e
