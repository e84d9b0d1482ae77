// Starting a program as a child process, for the tests and the benchmarks
// alike: its standard streams and environment as asked, the default signal
// dispositions and no blocked signal, whatever the starting process set.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct LaunchOptions {
    std::string stdinPath = "/dev/null";
    std::string stdoutPath = "/dev/null";  // created or emptied
    int stdoutFd = -1;                     // used instead of stdoutPath when >= 0
    bool closeStdout = false;              // start with file descriptor 1 closed
    std::string stderrPath;                // empty: standard error is inherited
    int passFd = -1;                       // becomes the child's file descriptor 3
    std::vector<std::string> env;          // NAME=VALUE entries that replace or add
};

// Starts `argv` (argv[0] is the program's path). Returns the child's
// process id, or -1 when it could not be started.
pid_t Launch(const std::vector<std::string>& argv, const LaunchOptions& options);

}  // namespace testsupport
