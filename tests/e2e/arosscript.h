// What the host drivers of the AROS lane (aros-cases, aros-release-check,
// aros-hostile, aros-wrong-line) share: pieces of the AROS shell scripts
// they write, the look at what they are given and at what a boot left.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace e2e {

// The daemon's stand-in on AROS, as the scripts run it.
inline constexpr const char* kArosStandin = "aros-standin";

// The first line of every script: an Echo of its title, since the
// console's first line must not come from a program that uses the C
// library's stdio (docs/aros.md).
inline std::string ScriptStart(const std::string& title) { return "Echo \"" + title + "\"\n"; }

// The command line of the kit's runner for one boot of AROS: `script` run
// within `seconds`, with `files` taken along into SYS:run/, what it writes
// to SYS:out/ landing in `out`, and `memoryMb` MB of memory (0: the
// runner's own amount).
inline std::vector<std::string> RunnerArgv(const std::filesystem::path& kit, int seconds,
                                           const std::filesystem::path& out, int memoryMb,
                                           const std::filesystem::path& script,
                                           const std::vector<std::string>& files) {
    std::vector<std::string> argv{(kit / "bin" / "aros-run").string(), "--timeout", std::to_string(seconds), "--out",
                                  out.string()};
    if (memoryMb > 0) {
        argv.push_back("--mem");
        argv.push_back(std::to_string(memoryMb));
    }
    argv.push_back(script.string());
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
}

// A word of an AROS command line in double quotes. AROS's argument parser
// takes '*' as its escape and '"' as the quote; the words given here hold
// neither.
inline std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

// A script run in the background by Run: FailAt 21, so that it goes on
// after a failing command, the command, then its return code into `rc`,
// renamed into place so that the file appears whole.
inline std::string BackgroundScript(const std::string& command, const std::string& rc) {
    return "FailAt 21\n" + command + "\nEcho \"$RC\" >" + rc + ".tmp\nRename " + rc + ".tmp " + rc + "\n";
}

// The runner's 3 (AROS halted with a Software Failure, or rebooted) in
// AROS's shutdown, after the script's last step had left its file: the
// kit's known crash in ResetCallbackHandler (docs/aros.md), not the
// script's.
inline bool ShutdownCrash(const testsupport::RunResult& runner, bool lastStepDone) {
    return runner.exitCode == 3 && lastStepDone && runner.err.find("ResetCallbackHandler") != std::string::npos;
}

// True when every one of `paths` (the kit's runner, the programs) exists;
// else names the first that is missing on stderr, after `driver`.
inline bool AllThere(const char* driver, const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        if (!std::filesystem::exists(path)) {
            std::fprintf(stderr, "%s: %s is missing\n", driver, path.c_str());
            return false;
        }
    }
    return true;
}

// What a boot left in the file at `path`; empty when it left none.
inline std::string ReadIfThere(const std::filesystem::path& path) {
    return std::filesystem::exists(path) ? testsupport::ReadFile(path.string()) : "";
}

}  // namespace e2e
