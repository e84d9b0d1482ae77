/*
 * Gathers what a child needs and starts it with a single posix_spawn call: file actions for
 * descriptors 0 to 3, signal attributes, arguments and environment. The file actions run in the
 * child in the order they were added, so the standard streams are in place before descriptor 3.
 */
#include "launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// The current environment with `extra` on top: an entry replaces one of
// the same name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& entry : extra) {
        // The name keeps its "=", so PATH=/x replaces the old PATH entry but leaves one such as
        // PATHEXT=y alone.
        const auto name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
        env.push_back(entry);
    }
    return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// null at the end is how posix_spawn finds the end of the array.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void AddStandardStreams(posix_spawn_file_actions_t& actions, const LaunchOptions& options) {
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY, 0);
    // A closed standard output wins over a descriptor, and a descriptor over the path.
    if (options.closeStdout)
        posix_spawn_file_actions_addclose(&actions, 1);
    else if (options.stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

}  // namespace

pid_t Launch(const std::vector<std::string>& argv, const LaunchOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    AddStandardStreams(actions, options);
    // dup2 onto itself would keep close-on-exec: move a descriptor that
    // already is 3 out of the way first.
    int passed = options.passFd;
    // The duplicate gets the lowest free number from 10 up and closes on exec, so the program sees
    // only descriptor 3.
    if (passed == 3) passed = fcntl(passed, F_DUPFD_CLOEXEC, 10);
    if (passed >= 0) posix_spawn_file_actions_adddup2(&actions, passed, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    // Ignored signals and the blocked mask survive exec, so both are reset here; without the flags
    // below posix_spawn would disregard the two sets.
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    auto args = argv;
    auto env = MergedEnvironment(options.env);
    auto argPointers = CStrings(args);
    auto envPointers = CStrings(env);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of -1, and takes the program as a path without
    // searching PATH.
    const int failed = posix_spawn(&pid, argPointers[0], &actions, &attributes, argPointers.data(),
                                   envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Only the duplicate made above is closed; the caller's own descriptor stays open.
    if (passed != options.passFd) close(passed);
    return failed == 0 ? pid : -1;
}

}  // namespace testsupport
