// The segment file as the programs meet it: where it lives, who may have
// made it, and what a start does with a machine that other processes still
// use. Each test runs with a hosted machine of its own (scripts/isolated),
// so that it can plant and damage files where the programs look for them.
#include "machine.h"
#include "viewer.h"

#include "machine/ports.h"
#include "machine/segment.h"

#include <hosted/machine.h>
#include <proto/exec.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace testsupport;
using namespace reliability;
namespace fs = std::filesystem;
using hosted::internal::MachineHeader;

const std::vector<std::string> Help = {TavishPath, "HELP"};

// The programs' paths are this test's own only as root in a mount
// namespace that its starter does not share (scripts/isolated made it).
bool PrivateMachine() {
    std::error_code ownError, starterError;
    const fs::path own = fs::read_symlink("/proc/self/ns/mnt", ownError);
    const fs::path starter = fs::read_symlink("/proc/" + std::to_string(getppid()) + "/ns/mnt", starterError);
    return geteuid() == 0 && !ownError && !starterError && own != starter;
}

class SegmentFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateMachine()) GTEST_SKIP() << "needs root and a hosted machine of its own (scripts/isolated)";
    }
};

void ExpectStarts(const std::vector<std::string>& argv) {
    const RunResult run = Run(argv);
    EXPECT_EQ(run.exitCode, 0) << Describe(argv, run);
    EXPECT_EQ(run.err, "") << Describe(argv, run);
}

// Runs `argv` until it starts, for a while after the processes that stood
// in its way were killed (their ends are not waited for one by one).
bool StartsWithin(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Run(argv).exitCode != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void ExpectRefused(const std::vector<std::string>& argv, const std::string& reason) {
    const RunResult run = Run(argv);
    EXPECT_EQ(run.exitCode, 20) << Describe(argv, run);
    EXPECT_EQ(run.out, "") << Describe(argv, run);
    EXPECT_EQ(run.err, "Tavish: cannot start the hosted machine: " + reason + "\n") << Describe(argv, run);
}

template <typename T>
T ReadAt(const std::string& path, std::size_t offset) {
    T value{};
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, &value, sizeof value, static_cast<off_t>(offset)), static_cast<ssize_t>(sizeof value)) << path;
    close(fd);
    return value;
}

template <typename T>
void WriteAt(const std::string& path, std::size_t offset, T value) {
    const int fd = open(path.c_str(), O_WRONLY);
    EXPECT_EQ(pwrite(fd, &value, sizeof value, static_cast<off_t>(offset)), static_cast<ssize_t>(sizeof value)) << path;
    close(fd);
}

// What laying the machine out afresh, or resizing the file, would change:
// the size and the header's fields before its lock.
std::string HeaderAndSize(const std::string& path) {
    std::string header(offsetof(MachineHeader, lockWord), '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    const ssize_t got = pread(fd, header.data(), header.size(), 0);
    close(fd);
    return std::to_string(fs::file_size(path)) + ":" + header.substr(0, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// A regular file with `content`, of `owner`, with `mode`.
void Plant(const std::string& path, uid_t owner, mode_t mode, const std::string& content) {
    WriteFile(path, content);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void MakeDirectory(const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_TRUE(fs::create_directory(path)) << path;
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A Unix socket bound at `path`, of `owner`, that any user may connect to.
void PlantSocket(const std::string& path, uid_t owner) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    ASSERT_EQ(bound, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), 0777), 0) << path;
}

// What another user can put under the segment's name in /dev/shm first,
// and what a start says that has nowhere else to go.
struct Squat {
    const char* what;
    std::function<void(const std::string& path)> plant;
    std::function<std::string(const std::string& path)> refusal;
};

// Each of root's, open to all.
const Squat Squats[] = {
    {"a file", [](const std::string& path) { Plant(path, 0, 0666, ""); },
     [](const std::string& path) { return "segment " + path + " belongs to another user (uid 0)"; }},
    {"a directory", [](const std::string& path) { MakeDirectory(path, 0, 0777); },
     [](const std::string& path) { return "cannot open segment " + path + ": Is a directory"; }},
    {"a socket", [](const std::string& path) { PlantSocket(path, 0); },
     [](const std::string& path) { return "cannot open segment " + path + ": No such device or address"; }},
};

// A start that waits for the start lock, which another start holds, or for
// the machine lock, which a task holds, has changed nothing yet: a signal
// ends it there as it would any program.
TEST_F(SegmentFile, StartWaitingForALockStillEndsOnASignal) {
    ExpectStarts(Help);  // the file exists
    const std::string path = hosted::SegmentPath();
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    const auto lockStartByte = [&](short type) {
        struct flock start {};
        start.l_type = type;
        start.l_whence = SEEK_SET;
        start.l_start = 0;
        start.l_len = 1;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &start), 0) << path;
    };
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"the start lock", [&] { lockStartByte(F_WRLCK); }, [&] { lockStartByte(F_UNLCK); }},
        {"the machine lock", [] { Forbid(); }, [] { Permit(); }},
    };
    for (const Case& c : cases) {
        c.hold();
        for (int signalNumber : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(c.what) + ", " + strsignal(signalNumber));
            Process waiting(Help);
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(waiting.Running()) << "it did not wait";
            waiting.SendSignal(signalNumber);
            const RunResult run = waiting.Wait(5s);
            EXPECT_FALSE(run.timedOut) << Describe(Help, run);
            EXPECT_EQ(run.signal, signalNumber) << Describe(Help, run);
        }
        c.release();
    }
    close(fd);
    ExpectStarts(Help);
    hosted::Detach();
}

// Starts that wait for the machine lock hold nothing that others need:
// stopped there (SIGSTOP, or Ctrl-Z), one of them or more than there are
// records for threads of no task, they hold up neither a later start, nor
// a reader, nor a task that ends, once the machine lock's holder has let go.
TEST_F(SegmentFile, StartsStoppedWhileWaitingForTheMachineLockHoldUpNoOther) {
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
    struct Case {
        int stop;
        int starts;
    };
    for (const Case& c : {Case{SIGSTOP, 1}, Case{SIGTSTP, 1}, Case{SIGSTOP, 70}}) {
        SCOPED_TRACE(std::string(strsignal(c.stop)) + ", " + std::to_string(c.starts) + " starts");
        auto ending = StartViewer();
        ASSERT_TRUE(ending);
        Forbid();
        std::vector<std::unique_ptr<Process>> waiting;
        for (int i = 0; i < c.starts; ++i) waiting.push_back(std::make_unique<Process>(Help));
        const bool blocked = WaitUntil(
            [&] { return std::ranges::all_of(waiting, [](const auto& start) { return start->SleepsOnALock(); }); },
            20s);
        for (const auto& start : waiting) start->SendSignal(c.stop);
        // Taken by the start, it no longer waits for the lock: the lock
        // cannot be handed to it while it is stopped.
        const bool taken = WaitUntil(
            [&] { return std::ranges::none_of(waiting, [&](const auto& start) { return start->SignalPending(c.stop); }); },
            5s);
        Permit();
        EXPECT_TRUE(blocked) << "a start did not wait for the machine lock";
        EXPECT_TRUE(taken);
        for (const std::vector<std::string>& later : {Help, {PortsPath}}) {
            const RunResult run = testsupport::Run(later, WithTimeout(5s));
            EXPECT_EQ(run.exitCode, 0) << Describe(later, run);
        }
        const RunResult ended = StopViewer(*ending);
        EXPECT_EQ(ended.exitCode, 0) << Describe(ending->Argv(), ended);
        for (const auto& start : waiting) start->SendSignal(SIGCONT);
        for (const auto& start : waiting) {
            const RunResult run = start->Wait(10s);
            EXPECT_EQ(run.exitCode, 0) << Describe(Help, run);
        }
    }
    hosted::Detach();
}

// The one line of a program that met its segment file truncated under it.
std::string TruncatedLine(const Process& program) {
    return fs::path(program.Argv()[0]).filename().string() +
           ": the hosted machine is damaged (its segment file was truncated); it is laid out afresh once no "
           "program uses it\n";
}

// A program that touches a page that the segment's file no longer holds
// ends by itself with one line and 20, not by a signal.
void ExpectEndedByTruncation(Process& program) {
    const RunResult run = program.Wait(10s);
    EXPECT_FALSE(run.timedOut) << Describe(program.Argv(), run);
    EXPECT_EQ(run.signal, 0) << Describe(program.Argv(), run);
    EXPECT_EQ(run.exitCode, 20) << Describe(program.Argv(), run);
    EXPECT_EQ(run.err, TruncatedLine(program)) << Describe(program.Argv(), run);
}

// A machine that another process still maps is never laid out afresh or
// resized under it, whatever happened to its file; `ports` says what is
// wrong with it. A program that meets a truncated file ends with one line
// and 20, whether it sleeps until it is told to stop or is busy. Once the
// last user is gone, the next start lays the machine out afresh.
TEST_F(SegmentFile, DamagedMachineInUseIsRefusedUntilItsLastUserIsGone) {
    const std::string path = hosted::SegmentPath();
    const std::string damaged = "segment " + path + " holds no machine of this build while other processes use it";
    const std::string notLaidOut = "the hosted machine " + path + " is not initialised\n";
    const auto truncate = [&] { ASSERT_EQ(::truncate(path.c_str(), 4096), 0); };
    enum class Viewer {
        GoesOn,           // the damage leaves its own pages alone
        EndsWhenStopped,  // asleep, it meets the damage at Ctrl-C
        EndsFlooded,      // a flood runs through it: the flood meets the damage at once, and the viewer too
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string reason;  // the refusal of a start while the viewer maps the segment
        std::string listed;  // what ports says meanwhile
        Viewer viewer;
    };
    const Case cases[] = {
        {"truncated by another process of the owner", truncate,
         "segment " + path + " has the wrong size (4096 bytes) while other processes use it",
         "segment " + path + " has the wrong size (4096 bytes)\n", Viewer::EndsWhenStopped},
        {"truncated by another process of the owner during a flood", truncate, "", "", Viewer::EndsFlooded},
        {"a header of the other pointer size",
         [&] { WriteAt<std::uint32_t>(path, offsetof(MachineHeader, pointerSize), sizeof(void*) == 4 ? 8 : 4); },
         damaged, notLaidOut, Viewer::GoesOn},
        {"a header overwritten", [&] { WriteAt<std::uint64_t>(path, offsetof(MachineHeader, magic), ~0ULL); }, damaged,
         notLaidOut, Viewer::GoesOn},
    };
    const std::vector<std::string> ports = {PortsPath};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto viewer = StartViewer();
        ASSERT_TRUE(viewer);
        std::optional<Process> flood;
        if (c.viewer == Viewer::EndsFlooded) {
            flood.emplace(FloodCommand(1000000));
            ASSERT_TRUE(WaitUntil([&] { return viewer->OutputSoFar().size() > 100000; }, 20s))
                << Describe(flood->Argv(), flood->Wait(1s));
        }
        c.damage();
        if (c.viewer == Viewer::EndsFlooded) {
            ExpectEndedByTruncation(*flood);
            // A viewer that had drained its port sleeps on; told to stop,
            // it meets the damage too.
            if (!WaitUntil([&] { return !viewer->Running(); }, 2s)) viewer->SendSignal(SIGINT);
            ExpectEndedByTruncation(*viewer);
        } else {
            const std::string before = HeaderAndSize(path);
            ExpectRefused(Help, c.reason);
            const RunResult listed = testsupport::Run(ports, WithTimeout(10s));
            EXPECT_EQ(listed.exitCode, 1) << Describe(ports, listed);
            EXPECT_EQ(listed.out, c.listed) << Describe(ports, listed);
            EXPECT_EQ(HeaderAndSize(path), before) << "the refused start changed the file";
        }
        if (c.viewer == Viewer::GoesOn) StopViewer(*viewer);
        if (c.viewer == Viewer::EndsWhenStopped) {
            viewer->SendSignal(SIGINT);
            ExpectEndedByTruncation(*viewer);
        }
        ExpectStarts(Help);
        EXPECT_EQ(fs::file_size(path), hosted::SegmentSize());
        EXPECT_EQ(ReadAt<std::uint64_t>(path, offsetof(MachineHeader, magic)), hosted::internal::kMachineMagic);
        EXPECT_EQ(ReadAt<std::uint32_t>(path, offsetof(MachineHeader, pointerSize)), sizeof(void*));
    }
}

// A machine that a program found damaged is shown as such, not as one
// that was never laid out.
TEST_F(SegmentFile, PortsCallsADamagedMachineDamaged) {
    const std::string path = hosted::SegmentPath();
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    WriteAt<std::uint32_t>(path, offsetof(MachineHeader, broken), 1);
    const std::vector<std::string> ports = {PortsPath};
    const RunResult run = testsupport::Run(ports);
    EXPECT_EQ(run.exitCode, 1) << Describe(ports, run);
    EXPECT_EQ(run.out, "the hosted machine " + path + " is damaged; it is laid out afresh once no program uses it\n")
        << Describe(ports, run);
    viewer->SendSignal(SIGKILL);
    viewer->Wait(10s);
    ExpectStarts(Help);
}

// Any user can fill /dev/shm. Then a start that would lay the machine out,
// and a task whose arena would grow, each end with one line and 20; the
// tasks that have their memory go on, and once there is room again the
// programs work.
TEST_F(SegmentFile, FullFileSystemIsReportedInOneLineByTheProgramThatNeedsRoom) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    const std::string path = hosted::SegmentPath();
    ASSERT_EQ(path.rfind("/dev/shm/", 0), 0u) << path;
    // A small /dev/shm of this test's own, room for the header and a few chunks.
    ASSERT_EQ(mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=1m,mode=1777"), 0) << std::strerror(errno);
    const std::string filler = "/dev/shm/filler";
    const auto fill = [&] {
        const std::vector<std::string> dd = AsNobody({"/bin/dd", "if=/dev/zero", "of=" + filler, "bs=4k"});
        const RunResult run = testsupport::Run(dd);
        ASSERT_NE(run.err.find("No space left on device"), std::string::npos) << Describe(dd, run);
    };

    fill();
    const RunResult help = testsupport::Run(Help);
    EXPECT_EQ(help.exitCode, 20) << Describe(Help, help);
    EXPECT_EQ(help.out, "") << Describe(Help, help);
    EXPECT_EQ(help.err, "Tavish: cannot start the hosted machine: no memory left for segment " + path + "\n")
        << Describe(Help, help);
    fs::remove(filler);

    TempDir dir;
    auto daemon = StartLoggingDaemon(dir.Path("ready"));
    ASSERT_TRUE(daemon);
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    fill();
    const std::vector<std::string> time = {TavishPath, "TIME"};
    const RunResult full = testsupport::Run(time);
    EXPECT_EQ(full.exitCode, 20) << Describe(time, full);
    EXPECT_EQ(full.out, "") << Describe(time, full);
    EXPECT_EQ(full.err, "Tavish: the hosted machine has no memory left\n") << Describe(time, full);
    fs::remove(filler);
    const RunResult answered = testsupport::Run(time);
    EXPECT_EQ(answered.exitCode, 0) << Describe(time, answered);
    EXPECT_TRUE(MatchesShape(answered.out, TimeAnswerShape)) << Describe(time, answered);
    EXPECT_TRUE(WaitForOutput(*viewer, "TIME")) << viewer->OutputSoFar();
    StopViewer(*viewer);
    StopDaemon(*daemon);
    EXPECT_EQ(umount("/dev/shm"), 0) << std::strerror(errno);
}

// A program that ends because the machine is damaged says so in one line
// and ends with 20, by itself, within a bound: no signal, no hang.
void ExpectEndsOnDamage(Process& program, int signalNumber) {
    program.SendSignal(signalNumber);
    const RunResult run = program.Wait(10s);
    EXPECT_FALSE(run.timedOut) << Describe(program.Argv(), run);
    EXPECT_EQ(run.signal, 0) << Describe(program.Argv(), run);
    const std::string name = fs::path(program.Argv()[0]).filename();
    if (run.exitCode != 0) {
        EXPECT_EQ(run.exitCode, 20) << Describe(program.Argv(), run);
        EXPECT_EQ(run.err.rfind(name + ": the hosted machine is damaged", 0), 0u) << Describe(program.Argv(), run);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << Describe(program.Argv(), run);
    }
}

// Whatever a walk of the machine or its lock trusts is checked first: a
// damaged header is refused with one line and 20 by the first program that meets
// it, the others end as plainly, and once none uses the machine the next
// start lays it out afresh.
TEST_F(SegmentFile, DamagedHeaderIsRefusedInOneLineAndLaidOutAfreshOnceNobodyUsesIt) {
    using namespace hosted::internal;
    const std::string path = hosted::SegmentPath();
    const std::uintptr_t base = hosted::SegmentAddress();
    const std::size_t list = offsetof(MachineHeader, publicPorts);
    // The first public port, the daemon's (published first), and its chunk and task slot.
    const auto firstPort = [&] { return ReadAt<std::uintptr_t>(path, list + offsetof(List, lh_Head)) - base; };
    const auto portChunk = [&] { return offsetof(MachineHeader, chunks) + firstPort() / kChunkSize * sizeof(std::uint32_t); };
    const auto daemonState = [&] {
        const std::uintptr_t owner = ReadAt<std::uintptr_t>(path, firstPort() + offsetof(HostedPort, owner));
        const std::size_t slot = (owner - base - offsetof(MachineHeader, tasks)) / sizeof(Task);
        return offsetof(MachineHeader, taskStates) + slot * sizeof(ULONG);
    };
    const auto daemonPid = [&] {
        const std::uintptr_t owner = ReadAt<std::uintptr_t>(path, firstPort() + offsetof(HostedPort, owner));
        return ReadAt<pid_t>(path, owner - base + offsetof(Task, tc_Pid));
    };
    // The machine lock's word names the holder's TID: here one of a process
    // that ended, of a live process off the machine, and of a live task
    // that holds no lock.
    const std::size_t lockWord = offsetof(MachineHeader, lockWord);
    const auto nameInLockWord = [&](long tid) { WriteAt<std::uint32_t>(path, lockWord, static_cast<std::uint32_t>(tid)); };
    Process offMachine({"/bin/sleep", "120"});
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* found;  // what the first program to meet it names
    };
    const Case cases[] = {
        {"lh_Head outside the segment", [&] { WriteAt<std::uintptr_t>(path, list + offsetof(List, lh_Head), 0x10); },
         "the public port list"},
        {"a non-null lh_Tail", [&] { WriteAt<std::uintptr_t>(path, list + offsetof(List, lh_Tail), base + 0x100); },
         "the public port list"},
        {"the daemon port's chunk marked for no slot",
         [&] { WriteAt<std::uint32_t>(path, portChunk(), kMaxTasks + 7); }, "the chunk table"},
        {"the daemon port's chunk marked for another task",
         [&] { WriteAt<std::uint32_t>(path, portChunk(), ReadAt<std::uint32_t>(path, portChunk()) % kMaxTasks + 1); },
         "the chunk table"},
        {"the live daemon's task marked free", [&] { WriteAt<ULONG>(path, daemonState(), 0); }, "the task table"},
        {"a task state out of range",
         [&] { WriteAt<ULONG>(path, offsetof(MachineHeader, taskStates) + (kMaxTasks - 1) * sizeof(ULONG), 9); },
         "the task table"},
        {"the lock word naming a process that ended",
         [&] {
             Process ended({"/bin/true"});
             ended.Wait(10s);
             nameInLockWord(ended.Pid());
         },
         "the machine lock"},
        {"the lock word naming a live process off the machine", [&] { nameInLockWord(offMachine.Pid()); },
         "the machine lock"},
        {"the lock word naming the daemon, which holds no lock", [&] { nameInLockWord(daemonPid()); },
         "the machine lock"},
    };
    const std::vector<std::string> time = {TavishPath, "TIME"};
    const std::vector<std::string> ports = {PortsPath};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto daemon = StartLoggingDaemon(dir.Path("ready"));
        ASSERT_TRUE(daemon);
        auto viewer = StartViewer();
        ASSERT_TRUE(viewer);
        c.damage();
        const RunResult refused = testsupport::Run(time, WithTimeout(10s));
        EXPECT_EQ(refused.exitCode, 20) << Describe(time, refused);
        EXPECT_EQ(refused.out, "") << Describe(time, refused);
        EXPECT_EQ(refused.err, std::string("Tavish: the hosted machine is damaged (") + c.found +
                                   "); it is laid out afresh once no program uses it\n")
            << Describe(time, refused);
        const RunResult listed = testsupport::Run(ports, WithTimeout(10s));
        EXPECT_EQ(listed.exitCode, 1) << Describe(ports, listed);
        EXPECT_EQ(listed.out,
                  "the hosted machine " + path + " is damaged; it is laid out afresh once no program uses it\n")
            << Describe(ports, listed);
        ExpectEndsOnDamage(*viewer, SIGINT);
        ExpectEndsOnDamage(*daemon, SIGTERM);
        ExpectStarts(Help);
        EXPECT_EQ(ReadAt<std::uint32_t>(path, offsetof(MachineHeader, broken)), 0u) << "not laid out afresh";
    }
}

// Even root changes nothing about a file it refuses: not its mode, not its
// size, not a file that a symlink at the name points to.
TEST_F(SegmentFile, FileThatIsNotTheUsersAloneIsRefusedUntouched) {
    const std::string path = hosted::SegmentPath();
    const std::string target = path + "-target";
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool throughSymlink;
        std::string reason;
    };
    const Case cases[] = {
        {"another user's", NobodyId, 0644, false,
         "segment " + path + " belongs to another user (uid " + std::to_string(NobodyId) + ")"},
        {"open to other users", 0, 0640, false, "segment " + path + " is open to other users"},
        {"a symlink to a file of the user's", 0, 0600, true,
         "cannot open segment " + path + ": Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.throughSymlink ? target : path;
        Plant(file, c.owner, c.mode, "planted\n");
        if (c.throughSymlink) fs::create_symlink(target, path);
        ExpectRefused(Help, c.reason);
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(ReadFile(file), "planted\n");
        fs::remove(path);
        fs::remove(target);
    }
}

// Another user can put a file, a directory or a socket under the name in
// /dev/shm first, but not in the user's runtime directory: there the
// programs keep working. A runtime directory that others could have written
// to is not used.
TEST_F(SegmentFile, LivesInTheRuntimeDirectoryWhenAnotherUserHoldsTheNameInSharedMemory) {
    if (!fs::is_directory("/run/user")) GTEST_SKIP() << "no /run/user";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    const std::string shared = hosted::SegmentPathOf(NobodyId);  // before any runtime directory exists
    ASSERT_EQ(shared.rfind("/dev/shm/", 0), 0u) << shared;
    const std::string name = fs::path(shared).filename();
    const std::string runtime = "/run/user/" + std::to_string(NobodyId);
    const std::string elsewhere = "/run/user/elsewhere";
    const auto& [file, directory, socketFile] = Squats;
    struct Case {
        const char* what;
        std::function<void()> make;
        const Squat& squat;
        bool used;
    };
    const Case cases[] = {
        {"the user's, mode 0700", [&] { MakeDirectory(runtime, NobodyId, 0700); }, file, true},
        {"the user's, mode 0755", [&] { MakeDirectory(runtime, NobodyId, 0755); }, file, false},
        {"root's, mode 0700", [&] { MakeDirectory(runtime, 0, 0700); }, file, false},
        {"a symlink to the user's directory of mode 0700",
         [&] {
             MakeDirectory(elsewhere, NobodyId, 0700);
             fs::create_directory_symlink(elsewhere, runtime);
         },
         file, false},
        {"the user's, mode 0700", [&] { MakeDirectory(runtime, NobodyId, 0700); }, directory, true},
        {"the user's, mode 0755", [&] { MakeDirectory(runtime, NobodyId, 0755); }, directory, false},
        {"the user's, mode 0700", [&] { MakeDirectory(runtime, NobodyId, 0700); }, socketFile, true},
        {"the user's, mode 0755", [&] { MakeDirectory(runtime, NobodyId, 0755); }, socketFile, false},
    };
    const auto help = AsNobody(Help);
    const std::vector<std::string> ports = AsNobody({PortsPath});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", the name in /dev/shm " + c.squat.what);
        c.make();
        c.squat.plant(shared);
        const RunResult run = testsupport::Run(help);
        if (c.used) {
            EXPECT_EQ(run.exitCode, 0) << Describe(help, run);
            struct stat st {};
            ASSERT_EQ(lstat((runtime + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, NobodyId);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            // The listing looks where the programs went.
            const RunResult listed = testsupport::Run(ports);
            EXPECT_EQ(listed.exitCode, 0) << Describe(ports, listed);
            EXPECT_EQ(listed.out.rfind("Public ports of the hosted machine " + runtime + "/" + name + ":\n", 0), 0u)
                << Describe(ports, listed);
        } else {
            EXPECT_EQ(run.exitCode, 20) << Describe(help, run);
            EXPECT_EQ(run.err, "Tavish: cannot start the hosted machine: " + c.squat.refusal(shared) + "\n")
                << Describe(help, run);
            EXPECT_FALSE(fs::exists(runtime + "/" + name));
        }
        EXPECT_FALSE(fs::exists(elsewhere + "/" + name));
        fs::remove_all(elsewhere);
        fs::remove_all(runtime);
        fs::remove(shared);
    }
}

// A login session makes the runtime directory and takes it away when it
// ends; a daemon started at boot, from cron or in a session that has ended
// since and the programs of a session that runs now still meet.
TEST_F(SegmentFile, DaemonAndProgramsMeetWhateverBecomesOfTheRuntimeDirectory) {
    if (!fs::is_directory("/run/user")) GTEST_SKIP() << "no /run/user";
    const std::string runtime = "/run/user/" + std::to_string(geteuid());
    const std::string shared = "/dev/shm/" + fs::path(hosted::SegmentPath()).filename().string();
    const auto beginSession = [&] { MakeDirectory(runtime, geteuid(), 0700); };
    const auto endSession = [&] { fs::remove_all(runtime); };
    const auto squatWith = [&](const Squat& squat) { return [&shared, plant = squat.plant] { plant(shared); }; };
    const auto leave = [&] { fs::remove(shared); };
    struct Case {
        const char* what;
        std::vector<std::function<void()>> before;  // before the daemon starts
        std::vector<std::function<void()>> after;   // while it runs
    };
    const Case cases[] = {
        {"a session begins after the daemon started", {}, {beginSession}},
        {"the session the daemon started in ends", {beginSession}, {endSession}},
        {"the daemon's session ends and another begins", {beginSession}, {endSession, beginSession}},
        {"a squatter's file in /dev/shm goes while the daemon runs", {beginSession, squatWith(Squats[0])}, {leave}},
        {"a squatter's directory in /dev/shm goes while the daemon runs", {beginSession, squatWith(Squats[1])},
         {leave}},
    };
    const std::vector<std::string> ask = {TavishPath, "TIME"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& step : c.before) step();
        TempDir dir;
        Process daemon({StandinPath, "--ready", dir.Path("ready"), "--answer", "TIME=met"});
        ASSERT_TRUE(WaitForFile(daemon, dir.Path("ready"))) << Describe(daemon.Argv(), daemon.Wait(1s));
        for (const auto& step : c.after) step();
        const RunResult run = testsupport::Run(ask);
        EXPECT_EQ(run.exitCode, 0) << Describe(ask, run);
        EXPECT_EQ(run.out, "met\n") << Describe(ask, run);
        StopDaemon(daemon);
        endSession();
        leave();
    }
}

// The machine lock goes by thread id, which two PID namespaces may both
// use: a start in another namespace than the machine's is refused while
// the machine is in use, and lays it out afresh once it is not.
TEST_F(SegmentFile, ProcessesOfTwoPidNamespacesNeverShareAMachine) {
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs unshare";
    const auto inNewNamespace = [](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child"});
        return argv;
    };
    const std::string reason = "segment " + hosted::SegmentPath() + " belongs to another PID namespace";
    struct Case {
        const char* what;
        std::vector<std::string> holder;
        std::vector<std::string> start;
    };
    const Case cases[] = {
        {"the viewer here, a start in a new namespace", {MurmelPath}, inNewNamespace(Help)},
        {"the viewer in a new namespace, a start here", inNewNamespace({MurmelPath}), Help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Process holder(c.holder);
        ASSERT_TRUE(WaitForOutput(holder, "Waiting for log messages ...\n")) << Describe(c.holder, holder.Wait(1s));
        ExpectRefused(c.start, reason);
        holder.SendSignal(SIGKILL);
        holder.Wait(10s);
        EXPECT_TRUE(StartsWithin(c.start, 10s)) << Describe(c.start, testsupport::Run(c.start));
    }
}

}  // namespace
