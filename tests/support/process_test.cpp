// The bounded waits of the test harness: a readiness wait on a process
// that has ended fails at once instead of waiting out its time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "process.h"

namespace {

using namespace testsupport;

constexpr auto kLongBound = 30s;
// Far below kLongBound, far above what a process needs to start and end.
constexpr auto kPromptly = 5s;

template <typename Waiting>
std::chrono::steady_clock::duration TimeOf(Waiting waiting, bool& result) {
    const auto start = std::chrono::steady_clock::now();
    result = waiting();
    return std::chrono::steady_clock::now() - start;
}

TEST(ReadinessWaits, FailAsSoonAsTheAwaitedProcessHasEnded) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        bool fileWait;
        bool expected;
    };
    const std::string ready = dir.Path("ready");
    const Case cases[] = {
        {"a writer that ends without the file", {"/bin/sh", "-c", "exit 3"}, true, false},
        {"a writer that writes the file and ends", {"/bin/sh", "-c", "echo ready >" + ready}, true, true},
        {"a process that ends without the text", {"/bin/sh", "-c", "echo other"}, false, false},
        {"a process that writes the text and ends", {"/bin/sh", "-c", "echo ready"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Process process(c.argv);
        bool result = false;
        const auto took = TimeOf(
            [&] { return c.fileWait ? WaitForFile(process, ready, kLongBound)
                                    : WaitForOutput(process, "ready", kLongBound); },
            result);
        EXPECT_EQ(result, c.expected);
        EXPECT_LT(took, kPromptly);
        process.Wait(1s);
        std::remove(ready.c_str());
    }
}

// A process that keeps running is waited for up to the bound, no more.
TEST(ReadinessWaits, WaitOutTheirBoundWhileTheProcessRuns) {
    TempDir dir;
    Process sleeper({"/bin/sleep", "30"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForFile(sleeper, dir.Path("never"), 300ms));
    EXPECT_FALSE(WaitForOutput(sleeper, "never", 300ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, kPromptly);
}

}  // namespace
