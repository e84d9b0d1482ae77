// aros-hostile: the hostile table on AROS. Tavish and Murmel meet peers
// that misbehave as a daemon or a log sender may (aros-standin's hostile
// options), a full volume and a machine with little memory. Each row boots
// the kit's AROS once, with the kit's runner (a few boots at a time), and
// checks that AROS did not halt, that each program ended with the output
// and return code it should, that every message with a reply port came
// back to it (the stand-in's own account), and that no port is left
// public. Exit status 0 when every row passed, 1 when one failed, 2 on a
// usage or set-up error.
//
//   aros-hostile KIT BIN TOOLS
// KIT: the AROS kit (bin/aros-run); BIN: the AROS executables Tavish and
// Murmel; TOOLS: the AROS executable aros-standin. Nothing in it depends
// on the kit's ABI line.
//
// The full volume is a host directory that AROS reaches through a link in
// the script's directory: a tmpfs of one page, filled, when the driver may
// mount one (as root), else a link to the host's /dev/full in its place.
#include <control/controlrequest.h>
#include <logviewer/logrecord.h>
#include <logviewer/reception.h>

#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "arosscript.h"
#include "cases.h"
#include "expected.h"
#include "process.h"

namespace {

using namespace testsupport;
using e2e::kArosStandin;
using e2e::Quoted;
using e2e::ReadIfThere;
namespace fs = std::filesystem;

// The runner's own bound on one boot, and ours on the runner.
constexpr int kBootSeconds = 120;
constexpr std::size_t kBootsAtATime = 4;
// The smallest memory, in MB, that the kit's AROS boots with.
constexpr int kLittleMemory = 4;
// The full volume's name in the script's directory.
constexpr const char* kFullVolume = "Full";

// Judges the content of one file that a row left in SYS:out/: empty when
// it is as it should be, else what is wrong.
using Judge = std::function<std::string(const std::string& content)>;

struct Check {
    std::string file;
    Judge judge;
};

struct Row {
    std::string name;
    int memoryMb = 0;  // 0: the runner's default
    bool fullVolume = false;
    std::string script;
    std::vector<std::pair<std::string, std::string>> files;  // name, content, into SYS:run
    std::vector<Check> checks;
};

Judge Exactly(const std::string& expected) {
    return [expected](const std::string& got) {
        return got == expected ? std::string() : "expected:\n" + expected + "--- got:\n" + got + "---";
    };
}

// Tavish's output for `args` against the stand-in with `standin`, worked
// out from the marks of the end-to-end table.
std::string TavishOutput(std::string_view out) {
    return e2e::ExpectedOutput(e2e::Served("", "", "", out, 0), "Tavish");
}

std::string ReturnCode(int code) { return std::to_string(code) + "\n"; }

void StartDaemon(Row& row, const std::vector<std::string>& options) {
    std::string command = std::string(kArosStandin) + " >SYS:out/daemon.out";
    for (const std::string& option : options) command += " " + Quoted(option);
    row.files.emplace_back("daemon.script", e2e::BackgroundScript(command, "SYS:out/daemon.rc"));
    row.script += "Run >NIL: Execute daemon.script\n";
    row.script += std::string(kArosStandin) + " --await-port " + CONTROL_PORT_NAME + "\n";
}

// Ctrl-C to the stand-in; it reports its requests and strays as it ends,
// and `report` judges what it wrote.
void StopDaemon(Row& row, Judge report) {
    row.script += "Break `Status COMMAND=" + std::string(kArosStandin) + "` C\n";
    row.script += std::string(kArosStandin) + " --await-file SYS:out/daemon.rc\n";
    row.checks.push_back({"daemon.out", std::move(report)});
    row.checks.push_back({"daemon.rc", Exactly(ReturnCode(0))});
}

void StopDaemon(Row& row, const std::string& report) { StopDaemon(row, Exactly(report)); }

// Tavish in the foreground, its output into `output` (SYS:out/STEM.out
// when empty) and its return code into SYS:out/STEM.rc.
void RunTavish(Row& row, const std::string& stem, const std::string& args, const std::string& output = "") {
    const std::string out = output.empty() ? "SYS:out/" + stem + ".out" : output;
    row.script += "Tavish >" + out + " " + args + "\nEcho \"$RC\" >SYS:out/" + stem + ".rc\n";
}

void ExpectTavish(Row& row, const std::string& stem, std::string_view out, int code) {
    row.checks.push_back({stem + ".out", Exactly(TavishOutput(out))});
    row.checks.push_back({stem + ".rc", Exactly(ReturnCode(code))});
}

// Murmel in the background with `args`, its output into `output`, until it
// ends (by itself or by StopViewer); its return code into SYS:out/murmel.rc.
void StartViewer(Row& row, const std::string& output, const std::string& args) {
    row.files.emplace_back("viewer.script",
                           e2e::BackgroundScript("Murmel >" + output + " " + args, "SYS:out/murmel.rc"));
    row.script += "Run >NIL: Execute viewer.script\n";
    row.script += std::string(kArosStandin) + " --await-port " + LOG_PORT_NAME + "\n";
}

void StopViewer(Row& row, bool breakFirst) {
    if (breakFirst) row.script += "Break `Status COMMAND=Murmel` C\n";
    row.script += std::string(kArosStandin) + " --await-file SYS:out/murmel.rc\n";
}

// A sender of the records in `records` (lines LEVEL<TAB>MODULE<TAB>TEXT),
// all put at once; it reports them as they come back.
void PostRecords(Row& row, const std::string& records) {
    row.files.emplace_back("records", records);
    row.script += std::string(kArosStandin) +
                  " >SYS:out/sender.out --no-control --post records --exit-when-done\n";
    const auto count = std::count(records.begin(), records.end(), '\n');
    row.checks.push_back({"sender.out", Exactly("posted=" + std::to_string(count) + " replied=" +
                                                std::to_string(count) + "\n")});
}

// The last step of every row: neither the daemon's nor the viewer's name
// is left among the public ports.
void ExpectNoPortLeft(Row& row) {
    row.script += std::string(kArosStandin) + " >SYS:out/ports.out --count-ports\n";
    row.checks.push_back({"ports.out", Exactly(std::string(CONTROL_PORT_NAME) + "=0 " + LOG_PORT_NAME + "=0\n")});
}

std::string ViewerLine(std::string_view module, std::string_view severity, std::string_view text) {
    char line[160];
    std::snprintf(line, sizeof line, "%s [%-8.*s][%-5.*s] %.*s\n", std::string(e2e::kTimeMask).c_str(),
                  static_cast<int>(module.size()), module.data(), static_cast<int>(severity.size()),
                  severity.data(), static_cast<int>(text.size()), text.data());
    return line;
}

// "posted=P replied=R after-break=A" of a refilling sender: every record
// back, at most `bound` put after the Ctrl-C; and the viewer's output: the
// waiting notice, record 1 to P in order, "Shutting down" last.
void ExpectRefill(Row& row, int bound) {
    auto posted = std::make_shared<long>(-1);
    row.checks.push_back({"sender.out", [posted, bound](const std::string& got) {
        long p = -1, r = -1, a = -1;
        if (std::sscanf(got.c_str(), "posted=%ld replied=%ld after-break=%ld", &p, &r, &a) != 3)
            return "no report of the sender: " + got;
        *posted = p;
        if (p != r) return "not every record came back: " + got;
        if (a > bound) return "the viewer took " + std::to_string(a) + " records after Ctrl-C: " + got;
        return std::string();
    }});
    row.checks.push_back({"murmel.out", [posted](const std::string& got) {
        std::string expected = ViewerLine(LOGGER_MODULE, "Notice", NOTICE_WAITING);
        for (long i = 1; i <= *posted; ++i) expected += ViewerLine("Refill", "Notice", "record " + std::to_string(i));
        expected += ViewerLine(LOGGER_MODULE, "Warn", NOTICE_SHUTTING_DOWN);
        return Exactly(expected)(e2e::MaskTimes(got));
    }});
}

std::vector<Row> HostileRows() {
    std::vector<Row> rows;
    const std::string idAndTime = "Horalux\n01.01.1978 00:00:00\n";
    {
        // The stray messages land on Tavish's reply port at once, the reply
        // a second later: a Tavish that took a stray for its reply would be
        // gone when the reply comes.
        Row row;
        row.name = "StrayMessageBeforeTheReply";
        StartDaemon(row, {"--stray", "ID", "--late", "ID=1"});
        RunTavish(row, "tavish", "ID TIME");
        ExpectTavish(row, "tavish", idAndTime, 0);
        StopDaemon(row, "requests=50 53\nstrays=2 back=1 untouched=1\n");
        rows.push_back(row);
    }
    {
        Row row;
        row.name = "ReplyAfterSeconds";
        StartDaemon(row, {"--late", "TIME=3"});
        RunTavish(row, "tavish", "ID TIME");
        ExpectTavish(row, "tavish", idAndTime, 0);
        StopDaemon(row, "requests=50 53\n");
        rows.push_back(row);
    }
    {
        Row row;
        row.name = "GarbageInEveryAnswerField";
        StartDaemon(row, {"--garbage", "TIME", "--garbage", "ID"});
        RunTavish(row, "text", "TIME");
        RunTavish(row, "number", "NUMBER ID");
        std::string garbage;
        for (unsigned i = 0; i < CONTROL_RESULT_TEXT_SIZE; ++i) garbage += static_cast<char>(0x80 | i);
        row.checks.push_back({"text.out", Exactly(garbage + "\n")});
        row.checks.push_back({"text.rc", Exactly(ReturnCode(0))});
        ExpectTavish(row, "number", "-2147483648\n", 0);
        StopDaemon(row, "requests=53 50\n");
        rows.push_back(row);
    }
    {
        // The port goes as the first request arrives; its reply comes two
        // seconds later, and the second request finds no daemon.
        Row row;
        row.name = "PortWithdrawnWhileItHoldsARequest";
        StartDaemon(row, {"--vanish-after", "1", "--late", "ID=2"});
        RunTavish(row, "tavish", "ID TIME");
        ExpectTavish(row, "tavish", "Horalux\n{not-running}", 5);
        StopDaemon(row, "requests=50\n");
        rows.push_back(row);
    }
    {
        constexpr int kTavishAtOnce = 18;
        Row row;
        row.name = "ManyTavishAtOnce";
        StartDaemon(row, {});
        for (int i = 0; i < kTavishAtOnce; ++i) {
            const std::string stem = "t" + std::to_string(i);
            row.files.emplace_back(stem + ".script",
                                   e2e::BackgroundScript("Tavish >SYS:out/" + stem + ".out ID VERSION TIME",
                                                         "SYS:out/" + stem + ".rc"));
            row.script += "Run >NIL: Execute " + stem + ".script\n";
        }
        for (int i = 0; i < kTavishAtOnce; ++i) {
            const std::string stem = "t" + std::to_string(i);
            row.script += std::string(kArosStandin) + " --await-file SYS:out/" + stem + ".rc\n";
            ExpectTavish(row, stem, "Horalux\nHoralux 1.14 (20.02.2021)\n01.01.1978 00:00:00\n", 0);
        }
        StopDaemon(row, [](const std::string& got) {
            std::istringstream words(got);
            std::string word;
            int answered = 0;
            while (words >> word) ++answered;
            return answered == 3 * kTavishAtOnce ? std::string() : "not every request answered: " + got;
        });
        rows.push_back(row);
    }
    {
        constexpr int kInFlight = 8;
        Row row;
        row.name = "SenderRefillsThePortDuringCtrlC";
        StartViewer(row, "SYS:out/murmel.out", "");
        row.script += std::string(kArosStandin) + " >SYS:out/sender.out --no-control --refill " +
                      std::to_string(kInFlight) + " --break-after 200 --exit-when-done\n";
        StopViewer(row, false);
        ExpectRefill(row, 2 * kInFlight);
        row.checks.push_back({"murmel.rc", Exactly(ReturnCode(0))});
        rows.push_back(row);
    }
    {
        // Every request is still sent, SHUTDOWN last; the run fails with 10.
        Row row;
        row.name = "FullVolumeForTavish";
        row.fullVolume = true;
        StartDaemon(row, {});
        RunTavish(row, "tavish", "ID TIME SHUTDOWN", std::string(kFullVolume) + "/tavish.out");
        row.checks.push_back({"tavish.rc", Exactly(ReturnCode(10))});
        StopDaemon(row, "requests=50 53 30\n");
        rows.push_back(row);
    }
    {
        // The first record's line fails: Murmel withdraws its port, replies
        // the records queued behind it and ends with 20.
        Row row;
        row.name = "FullVolumeForMurmel";
        row.fullVolume = true;
        StartViewer(row, std::string(kFullVolume) + "/murmel.out", "DEBUG 0");
        PostRecords(row, "0\tNet\tfirst\n0\tNet\tsecond\n0\tNet\tthird\n");
        StopViewer(row, false);
        row.checks.push_back({"murmel.rc", Exactly(ReturnCode(20))});
        rows.push_back(row);
    }
    {
        Row row;
        row.name = "LittleMemory";
        row.memoryMb = kLittleMemory;
        StartDaemon(row, {});
        StartViewer(row, "SYS:out/murmel.out", "");
        RunTavish(row, "tavish", "ID TIME");
        ExpectTavish(row, "tavish", idAndTime, 0);
        PostRecords(row, "15\tNet\tfirst\n5\tNet\tsecond\n");
        StopViewer(row, true);
        row.checks.push_back({"murmel.out", [](const std::string& got) {
            return Exactly(ViewerLine(LOGGER_MODULE, "Notice", NOTICE_WAITING) + ViewerLine("Net", "Notice", "first") +
                           ViewerLine("Net", "Error", "second") +
                           ViewerLine(LOGGER_MODULE, "Warn", NOTICE_SHUTTING_DOWN))(e2e::MaskTimes(got));
        }});
        row.checks.push_back({"murmel.rc", Exactly(ReturnCode(0))});
        StopDaemon(row, "requests=50 53\n");
        rows.push_back(row);
    }
    for (Row& row : rows) ExpectNoPortLeft(row);
    return rows;
}

// The full volume: a tmpfs of one page, filled, or /dev/full when no tmpfs
// can be mounted. Unmounted when the object goes.
class FullVolume {
public:
    explicit FullVolume(const fs::path& dir) : dir_(dir / "volume") {
        fs::create_directories(dir_);
        mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") == 0;
        if (mounted_) {
            WriteFile((dir_ / "filler").string(), std::string(4096, 'f'));
        } else {
            std::printf("aros-hostile: no tmpfs could be mounted; the full volume is /dev/full\n");
        }
    }
    ~FullVolume() {
        if (mounted_) umount(dir_.c_str());
    }
    FullVolume(const FullVolume&) = delete;
    FullVolume& operator=(const FullVolume&) = delete;

    // A link named kFullVolume in `dir` to the volume: a directory where
    // every write fails for want of room.
    void LinkInto(const fs::path& dir) const {
        if (mounted_) {
            fs::create_directory_symlink(dir_, dir / kFullVolume);
        } else {
            // Each file the programs write there is the host's full device.
            fs::create_directories(dir / kFullVolume);
            for (const char* name : {"tavish.out", "murmel.out"})
                fs::create_symlink("/dev/full", dir / kFullVolume / name);
        }
    }

private:
    fs::path dir_;
    bool mounted_ = false;
};

struct Boot {
    const Row* row;
    fs::path dir;
    std::unique_ptr<Process> run;
};

std::unique_ptr<Process> StartBoot(const fs::path& kit, const Row& row, const fs::path& dir,
                                   const std::vector<fs::path>& programs, const FullVolume& volume) {
    fs::create_directories(dir / "in");
    std::vector<std::string> files;
    for (const fs::path& program : programs) files.push_back(program.string());
    for (const auto& [name, content] : row.files) {
        WriteFile((dir / "in" / name).string(), content);
        files.push_back((dir / "in" / name).string());
    }
    if (row.fullVolume) {
        volume.LinkInto(dir / "in");
        files.push_back((dir / "in" / kFullVolume).string());
    }
    WriteFile((dir / "row.script").string(), e2e::ScriptStart(row.name) + row.script);
    return std::make_unique<Process>(
        e2e::RunnerArgv(kit, kBootSeconds, dir / "out", row.memoryMb, dir / "row.script", files));
}

// Judges one row's boot; prints what differs. True when it passed.
bool CheckRow(Boot& boot) {
    const RunResult result = boot.run->Wait(std::chrono::seconds(kBootSeconds + 30));
    const fs::path out = boot.dir / "out";
    std::string faults;
    const bool shutdownCrash = e2e::ShutdownCrash(result, fs::exists(out / "ports.out"));
    if (result.exitCode != 0 && !shutdownCrash) faults += "the boot failed:\n" + Describe(boot.run->Argv(), result);
    for (const Check& check : boot.row->checks) {
        const std::string problem = check.judge(ReadIfThere(out / check.file));
        if (!problem.empty()) faults += "--- " + check.file + ": " + problem + "\n";
    }
    if (faults.empty()) {
        std::printf("ok      %s%s\n", boot.row->name.c_str(),
                    shutdownCrash ? " (AROS crashed in its shutdown, after the row)" : "");
        return true;
    }
    std::printf("FAILED  %s\n%s", boot.row->name.c_str(), faults.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: aros-hostile KIT BIN TOOLS\n");
        return 2;
    }
    const fs::path kit = argv[1];
    const std::vector<fs::path> programs{fs::path(argv[2]) / "Tavish", fs::path(argv[2]) / "Murmel",
                                         fs::path(argv[3]) / kArosStandin};
    std::vector<fs::path> needed = programs;
    needed.push_back(kit / "bin" / "aros-run");
    if (!e2e::AllThere("aros-hostile", needed)) return 2;
    const TempDir work;
    const FullVolume volume(work.path());
    const std::vector<Row> rows = HostileRows();
    int passed = 0;
    int failed = 0;
    for (std::size_t first = 0; first < rows.size(); first += kBootsAtATime) {
        std::vector<Boot> boots;
        for (std::size_t i = first; i < rows.size() && i < first + kBootsAtATime; ++i) {
            const fs::path dir = fs::path(work.path()) / rows[i].name;
            boots.push_back({&rows[i], dir, StartBoot(kit, rows[i], dir, programs, volume)});
        }
        for (Boot& boot : boots) (CheckRow(boot) ? passed : failed)++;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
