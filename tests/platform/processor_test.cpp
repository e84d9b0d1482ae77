// ProcessorOf against processes held on a known processor by their
// affinity mask, running or asleep, named so that the name's end is hard
// to find.
#include "process/process.h"

#include <gtest/gtest.h>
#include <processors.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using hosted::internal::ProcessorOf;
using testsupport::UsableProcessors;

bool HoldOn(pid_t pid, int processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    return sched_setaffinity(pid, sizeof one, &one) == 0;
}

// A child held on `processor` that sleeps in pause() under `name` until
// killed; -1 when it did not say within 10 s that it was there.
pid_t StartSleeper(const char* name, int processor) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        // Held from inside, while it runs: the scheduler moves a running
        // task at once, a sleeping one only at its next wake-up.
        if (!HoldOn(0, processor)) _exit(1);
        prctl(PR_SET_NAME, name);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    pollfd waiting{ready[0], POLLIN, 0};
    char byte = 0;
    const bool there = child > 0 && poll(&waiting, 1, 10000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (there) return child;
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return -1;
}

TEST(ProcessorOf, ReadsTheProcessorOfARunningAndOfASleepingProcess) {
    const auto processors = UsableProcessors();
    ASSERT_FALSE(processors.empty());
    const std::vector<int> tried{processors.front(), processors.back()};
    for (const char* name : {"plain", "a) b (c", ")) ((", "x y"}) {
        for (int processor : tried) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(processor));
            const pid_t sleeper = StartSleeper(name, processor);
            ASSERT_GT(sleeper, 0);
            EXPECT_EQ(ProcessorOf(sleeper), processor);
            kill(sleeper, SIGKILL);
            waitpid(sleeper, nullptr, 0);
        }
    }
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    for (int processor : tried) {
        ASSERT_TRUE(HoldOn(0, processor));
        EXPECT_EQ(ProcessorOf(getpid()), processor);
    }
    sched_setaffinity(0, sizeof before, &before);
}

TEST(ProcessorOf, IsMinusOneForAProcessThatIsGone) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ProcessorOf(child), -1);
}

}  // namespace
