/*
 * Starts and stops the viewer and the logging daemon for the reliability tests, and checks the
 * flood's lines in the viewer's output. A starter returns its process once it is ready; otherwise
 * it records a failure and returns null, so the caller has to test the pointer before passing the
 * process to the matching stopper. For the check, CompleteLines cuts the output into views and
 * TakeFloodRun compares them in turn with what FloodLine builds.
 */
#include "viewer.h"

#include "stamps.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace reliability {

using namespace testsupport;

std::vector<std::string> FloodCommand(unsigned long count) {
    return {StandinPath, "--no-control", "--flood", std::to_string(count), "--exit-when-done"};
}

RunResult RunWithin(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    RunOptions options;
    options.timeout = timeout;
    return Run(argv, options);
}

std::unique_ptr<Process> StartViewer() {
    auto viewer = std::make_unique<Process>(std::vector<std::string>{MurmelPath});
    if (!WaitForOutput(*viewer, "Waiting for log messages ...\n")) {
        ADD_FAILURE() << "the viewer did not publish its port\n" << Describe(viewer->Argv(), viewer->Wait(1s));
        return nullptr;
    }
    return viewer;
}

RunResult StopViewer(Process& viewer) {
    viewer.SendSignal(SIGINT);
    RunResult run = viewer.Wait(60s);
    EXPECT_EQ(run.exitCode, 0) << "the viewer did not end with 0 on Ctrl-C\n" << Describe(viewer.Argv(), run);
    return run;
}

std::unique_ptr<Process> StartLoggingDaemon(const std::string& readyFile) {
    // Fixed texts where the stand-in would tell what the host says.
    auto daemon = std::make_unique<Process>(std::vector<std::string>{
        StandinPath, "--log", "--ready", readyFile, "--answer", "STATUS=Synchronized", "--answer", "ZONE=CET (UTC+01:00)"});
    if (!WaitForFile(*daemon, readyFile)) {
        ADD_FAILURE() << "the daemon did not publish its port\n" << Describe(daemon->Argv(), daemon->Wait(1s));
        return nullptr;
    }
    return daemon;
}

void StopDaemon(Process& daemon) {
    daemon.SendSignal(SIGTERM);
    const RunResult run = daemon.Wait(30s);
    EXPECT_EQ(run.exitCode, 0) << "the daemon did not end with 0 on SIGTERM\n" << Describe(daemon.Argv(), run);
}

// The views point into the text behind `out`, so that text has to outlive them.
std::vector<std::string_view> CompleteLines(std::string_view out) {
    std::vector<std::string_view> lines;
    // From "a\n\nb" this takes "a" and an empty line; "b" has no newline and is left out.
    for (std::size_t end; (end = out.find('\n')) != std::string_view::npos; out.remove_prefix(end + 1))
        lines.push_back(out.substr(0, end));
    return lines;
}

std::string FloodLine(unsigned long number, unsigned long total) {
    // The flood's levels cycle through 5, 10 and 15.
    static constexpr const char* Severities[] = {"[Error]", "[Warn ]", "[Notice]"};
    // Records count from 1, hence the minus one: record 1 gets index 0, [Error], and record 4 gets
    // it again.
    return std::string(" [Flood   ]") + Severities[(number - 1) % 3] + " record " + std::to_string(number) +
           " of " + std::to_string(total);
}

unsigned long TakeFloodRun(const std::vector<std::string_view>& lines, std::size_t& at,
                           unsigned long total) {
    unsigned long taken = 0;
    // A gap or a repeat ends the run: after records 1, 2, 2 the result is 2 and `at` stands on the
    // second 2.
    while (at < lines.size() && taken < total && IsStampedLine(lines[at], FloodLine(taken + 1, total))) {
        ++taken;
        ++at;
    }
    return taken;
}

std::string LineAt(const std::vector<std::string_view>& lines, std::size_t at) {
    return at < lines.size() ? "line " + std::to_string(at + 1) + ": \"" + std::string(lines[at]) + "\""
                             : "the output ends after " + std::to_string(lines.size()) + " lines";
}

}  // namespace reliability
