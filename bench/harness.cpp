/*
 * Collects samples and failure reasons in memory under benchmark names, then turns them into a
 * printed table and, when a path is given, a JSON file. The recording functions fill two maps;
 * Report walks a fixed list of comparisons, looks up the names of each row in those maps and
 * derives figures, ratios and ranges. Names are matched exactly, so a recorded name and its row
 * have to change together. The maps have no lock, so recording and reporting must not overlap
 * between threads. The run's sizes are also chosen here and have to be set before the code that
 * reads them runs.
 */
#include "harness.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

namespace bench {

namespace {

// The sizes in force unless UseQuickSizes picks the others.
constexpr Sizes FullSizes{
    .repetitions = 10,
    .roundTrips = 20000,
    .processRuns = 40,
    .floodRecords = 100000,
    .latencyRecords = 20000,
    .allocationRecords = 100000,
    .crowdPairs = 2,
    .idlePairs = 4,
    .pairRoundTrips = 10000,
};
// Smaller than the full sizes except for crowdPairs and idlePairs, which are the same in both.
constexpr Sizes QuickSizes{
    .repetitions = 3,
    .roundTrips = 5000,
    .processRuns = 30,
    .floodRecords = 20000,
    .latencyRecords = 5000,
    .allocationRecords = 10000,
    .crowdPairs = 2,
    .idlePairs = 4,
    .pairRoundTrips = 2500,
};
// Points at one of the two constants above and is never null. RegisterCrowds, for one, hands the
// counts to Google Benchmark while registering, so a later switch does not reach benchmarks
// already registered.
const Sizes* ChosenSizes = &FullSizes;

// Each benchmark's samples, one vector per repetition.
using Repetitions = std::vector<std::vector<double>>;
// The order within a benchmark's vector is the order of recording, and the pairing of project and
// reference relies on it. std::less<> lets find take a string_view without building a string.
std::map<std::string, Repetitions, std::less<>> Samples;
// One reason per benchmark, the first that was recorded.
std::map<std::string, std::string, std::less<>> Failures;

// Of the samples of a benchmark: their median, their 99th percentile, or
// their sum (for counts, one sample of 0 or 1 per repetition).
enum class Statistic { Median, P99, Total };

// One row of the table: a project benchmark against its reference, both
// taken from the same run. The ratio is always project / reference: the
// median of the ratios of each pair of repetitions, the k-th of the project
// against the k-th of the reference, shown with their range. A benchmark
// that runs project and reference in turn records each of its pairs as one
// repetition of each.
struct Comparison {
    // The member name in the JSON file. It has to be unique and must not be "machine", or two
    // entries would write into one object.
    std::string_view key;
    std::string_view title;
    // The name the samples were recorded under; a name that nothing was recorded under gives a row
    // without a figure.
    std::string_view project;
    std::string_view reference;  // empty: a figure of its own
    // Applied to both sides alike.
    Statistic statistic;
    // A label only: values are shown as recorded, so project and reference must be recorded in
    // this unit.
    std::string_view unit;
};

// Several rows may read the same samples, as the median and p99 rows of "roundtrip/exec" do. Where
// the recorded name itself ends in -p99, each sample is already the percentile of one pair, so the
// row takes the median of those. For times a ratio below 1 favours the project; for records/s it
// is one above 1.
constexpr Comparison Comparisons[] = {
    {"roundtrip_exec_vs_socketpair_p50", "Round trip: hosted exec / Unix socket pair",
     "roundtrip/exec", "roundtrip/socketpair", Statistic::Median, "ns"},
    {"roundtrip_exec_vs_socketpair_p99", "Round trip: hosted exec / Unix socket pair",
     "roundtrip/exec", "roundtrip/socketpair", Statistic::P99, "ns"},
    {"roundtrip_exec_vs_futex_floor_p50", "Round trip: hosted exec / futex flag floor",
     "roundtrip/exec", "roundtrip/futex-flag", Statistic::Median, "ns"},
    {"roundtrip_exec_vs_futex_floor_p99", "Round trip: hosted exec / futex flag floor",
     "roundtrip/exec", "roundtrip/futex-flag", Statistic::P99, "ns"},
    {"roundtrip_idle_exec_vs_spin_floor_p50", "Idle round trip, in pairs: exec / spinning flag",
     "roundtrip/pair-exec-p50", "roundtrip/pair-spin-flag-p50", Statistic::Median, "ns"},
    {"roundtrip_idle_exec_vs_spin_floor_p99", "Idle round trip, in pairs, p99: exec / spinning flag",
     "roundtrip/pair-exec-p99", "roundtrip/pair-spin-flag-p99", Statistic::Median, "ns"},
    {"roundtrip_idle_handover_vs_spin_floor_p50", "Idle round trip, in pairs: bare hand-over / spinning",
     "roundtrip/pair-handover-p50", "roundtrip/pair-spin-flag-p50", Statistic::Median, "ns"},
    {"roundtrip_idle_exec_vs_handover_p50", "Idle round trip, in pairs: exec / bare hand-over",
     "roundtrip/pair-exec-p50", "roundtrip/pair-handover-p50", Statistic::Median, "ns"},
    {"roundtrip_idle_exec_switches", "Idle round trip, exec: context switches per round trip",
     "roundtrip/pair-exec-switches", "", Statistic::Median, "switches"},
    {"roundtrip_idle_exec_asleep", "Idle round trip, exec: pairs asleep for every message",
     "roundtrip/pair-exec-asleep", "", Statistic::Total, "pairs"},
    {"roundtrip_loaded_exec_vs_socketpair_p50", "Round trip, loaded machine: exec / socket pair",
     "roundtrip/exec-loaded", "roundtrip/socketpair-loaded", Statistic::Median, "ns"},
    {"roundtrip_loaded_exec_vs_socketpair_p99", "Round trip, loaded machine: exec / socket pair",
     "roundtrip/exec-loaded", "roundtrip/socketpair-loaded", Statistic::P99, "ns"},
    {"roundtrip_loaded_cpu_exec_vs_socketpair", "Processor time per round trip, loaded: exec / socket",
     "roundtrip/exec-loaded-cpu", "roundtrip/socketpair-loaded-cpu", Statistic::Median, "ns"},
    {"process_tavish_vs_cpp_hello_p50", "Whole process: Tavish TIME / one-line C++, same link",
     "process/tavish-time", "process/hello-cpp", Statistic::Median, "us"},
    {"process_tavish_vs_cpp_hello_p99", "Whole process: Tavish TIME / one-line C++, same link",
     "process/tavish-time", "process/hello-cpp", Statistic::P99, "us"},
    {"process_tavish_vs_dynamic_cpp_hello_p50", "Whole process: Tavish TIME / one-line C++, dynamic",
     "process/tavish-time", "process/hello-cpp-dynamic", Statistic::Median, "us"},
    {"process_tavish_vs_c_hello_p50", "Whole process: Tavish TIME / one-line C program",
     "process/tavish-time", "process/hello-c", Statistic::Median, "us"},
    {"crowd_loops_k8", "8 loops: Tavish VERSION / static one-line C",
     "crowd/loops-k8-tavish", "crowd/loops-k8-hello-static", Statistic::Median, "ms"},
    {"crowd_loops_k8_busy", "8 loops: processors kept busy, Tavish / one-line C",
     "crowd/loops-k8-tavish-busy", "crowd/loops-k8-hello-static-busy", Statistic::Median, "processors"},
    {"crowd_loops_k8_switches", "8 loops: context switches per run, Tavish / C",
     "crowd/loops-k8-tavish-switches", "crowd/loops-k8-hello-static-switches", Statistic::Median, "switches"},
    {"crowd_loops_k64", "64 loops: Tavish VERSION / static one-line C",
     "crowd/loops-k64-tavish", "crowd/loops-k64-hello-static", Statistic::Median, "ms"},
    {"crowd_loops_k64_busy", "64 loops: processors kept busy, Tavish / one-line C",
     "crowd/loops-k64-tavish-busy", "crowd/loops-k64-hello-static-busy", Statistic::Median, "processors"},
    {"crowd_loops_k64_switches", "64 loops: context switches per run, Tavish / C",
     "crowd/loops-k64-tavish-switches", "crowd/loops-k64-hello-static-switches", Statistic::Median, "switches"},
    {"crowd_clients_k8_p99", "8 clients, p99 round trip: exec stand-in / epoll",
     "crowd/clients-k8-exec-p99", "crowd/clients-k8-epoll-p99", Statistic::Median, "ns"},
    {"crowd_clients_k8_p50", "8 clients, median round trip: exec stand-in / epoll",
     "crowd/clients-k8-exec-median", "crowd/clients-k8-epoll-median", Statistic::Median, "ns"},
    {"crowd_clients_k64_p99", "64 clients, p99 round trip: exec stand-in / epoll",
     "crowd/clients-k64-exec-p99", "crowd/clients-k64-epoll-p99", Statistic::Median, "ns"},
    {"crowd_clients_k64_p50", "64 clients, median round trip: exec stand-in / epoll",
     "crowd/clients-k64-exec-median", "crowd/clients-k64-epoll-median", Statistic::Median, "ns"},
    {"throughput_single_devnull", "Log records/s, one at a time, /dev/null / write floor",
     "throughput/murmel-single-devnull", "throughput/floor-devnull", Statistic::Median,
     "records/s"},
    {"throughput_batch_devnull", "Log records/s, batched, /dev/null / write floor",
     "throughput/murmel-batch-devnull", "throughput/floor-devnull", Statistic::Median,
     "records/s"},
    {"throughput_single_file", "Log records/s, one at a time, file / write floor",
     "throughput/murmel-single-file", "throughput/floor-file", Statistic::Median, "records/s"},
    {"throughput_batch_file", "Log records/s, batched, file / write floor",
     "throughput/murmel-batch-file", "throughput/floor-file", Statistic::Median, "records/s"},
    {"memory_peak_1e6_vs_1e4", "Murmel peak RSS: 10^6 records / 10^4 records",
     "memory/murmel-peak-1e6", "memory/murmel-peak-1e4", Statistic::Median, "KiB"},
    {"allocations_run_vs_idle", "Murmel heap allocations: run with records / idle run",
     "allocations/murmel-with-records", "allocations/murmel-idle", Statistic::Median,
     "allocations"},
    {"allocations_receive_loop", "Murmel heap allocations in the receive loop",
     "allocations/receive-loop", "", Statistic::Median, "allocations"},
    {"allocations_per_record", "Murmel heap allocations per record",
     "allocations/per-record", "", Statistic::Median, "allocations"},
    {"latency_murmel_file_p50", "Sender latency: Murmel to a file / bare exec echo",
     "latency/murmel-file", "latency/exec-echo", Statistic::Median, "ns"},
    {"latency_murmel_file_p99", "Sender latency: Murmel to a file / bare exec echo",
     "latency/murmel-file", "latency/exec-echo", Statistic::P99, "ns"},
    {"idle_murmel_cpu", "Processor time of an idle Murmel over 1 s",
     "idle/murmel", "", Statistic::Median, "us"},
    {"idle_tavish_unanswered_cpu", "Processor time of Tavish waiting for an answer, 1 s",
     "idle/tavish-unanswered", "", Statistic::Median, "us"},
};

// Null when nothing was recorded under the name. The pointer stays valid while further benchmarks
// are recorded, since a std::map does not move its elements.
const Repetitions* RepetitionsOf(std::string_view benchmark) {
    const auto found = Samples.find(benchmark);
    return found == Samples.end() ? nullptr : &found->second;
}

// Callers pass at least one value; with none, the median and p99 would be NaN. The vector is taken
// by value because Percentile reorders it.
double StatisticOf(std::vector<double> values, Statistic statistic) {
    if (statistic == Statistic::Total) {
        // Samples of 1, 0 and 1 give 2.
        double total = 0;
        for (const double value : values) total += value;
        return total;
    }
    return Percentile(std::move(values), statistic == Statistic::Median ? 50 : 99);
}

// The statistic over all samples of all repetitions.
std::optional<double> Figure(std::string_view benchmark, Statistic statistic) {
    const auto* repetitions = RepetitionsOf(benchmark);
    if (repetitions == nullptr) return std::nullopt;
    // Pooling gives each sample the same weight, not each repetition: {1, 1, 1} and {5} have the
    // median 1. For this reason the ratio printed in a row need not equal its project figure
    // divided by its reference figure.
    std::vector<double> all;
    for (const auto& repetition : *repetitions) all.insert(all.end(), repetition.begin(), repetition.end());
    // Having no samples is reported as nothing, which prints as "-" and becomes null in the JSON,
    // rather than as NaN.
    if (all.empty()) return std::nullopt;
    return StatisticOf(std::move(all), statistic);
}

// The statistic of each repetition on its own.
std::vector<double> FigurePerRepetition(std::string_view benchmark, Statistic statistic) {
    // Holds one figure for each repetition that has samples, in the order of recording; an unknown
    // benchmark gives an empty list.
    std::vector<double> figures;
    if (const auto* repetitions = RepetitionsOf(benchmark))
        for (const auto& repetition : *repetitions)
            if (!repetition.empty()) figures.push_back(StatisticOf(repetition, statistic));
    return figures;
}

// The ratio of the k-th repetition of the project to the k-th of the
// reference, for as many as both have. Google Benchmark runs all
// repetitions in one random order, so each pair is two repetitions drawn
// from the same run.
std::vector<double> RatioPerRepetition(const std::vector<double>& project, const std::vector<double>& reference) {
    std::vector<double> ratios;
    // A pair whose reference is 0 has no ratio and is left out, so the result can be shorter than
    // both inputs: {6, 8, 9} against {3, 0, 3} gives {2, 3}.
    for (std::size_t k = 0; k < std::min(project.size(), reference.size()); ++k)
        if (reference[k] != 0) ratios.push_back(project[k] / reference[k]);
    return ratios;
}

// The median of an even number of values is the mean of the middle two,
// so that neither side of a pair's ratios is favoured.
double MiddleOf(std::vector<double> values) {
    // Needs at least one value, since half - 1 would wrap around for none; Report checks this
    // first. {1, 2, 4, 9} gives 3, where Percentile at 50 would give 2.
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The names go into the JSON file as well as the table, so changing one changes what readers of
// the file find.
std::string StatisticName(Statistic statistic) {
    switch (statistic) {
        case Statistic::Median: return "median";
        case Statistic::P99: return "p99";
        case Statistic::Total: return "total";
    }
    // Reached only by a value outside the enumeration; it gives the function a result on every
    // path.
    return "";
}

std::string FormatFigure(std::optional<double> value) {
    if (!value) return "-";
    char text[32];
    const double v = *value;
    // Small figures such as ratios keep three decimals, larger ones are rounded to whole numbers:
    // 0.5 gives "0.500", 1234.6 gives "1235". Zero is printed as a plain "0".
    if (v != 0 && std::fabs(v) < 10)
        std::snprintf(text, sizeof text, "%.3f", v);
    else
        std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// Takes the first processor's entry only. When the file cannot be opened or has no such line, the
// loop ends without a match and the result is "unknown".
std::string ReadCpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return "unknown";
}

nlohmann::ordered_json DescribeMachine() {
    // Zeroed first, so that the names are empty strings if uname fails.
    utsname system{};
    uname(&system);
    // A list of pairs that each begin with a string becomes a JSON object. The cores are the
    // processors online in the machine, not those this process is allowed to run on, which
    // UsableProcessors counts.
    return {{"cpu", ReadCpuModel()},
            {"cores", sysconf(_SC_NPROCESSORS_ONLN)},
            {"kernel", std::string(system.sysname) + " " + system.release},
            {"repetitions", CurrentSizes().repetitions}};
}

// The first failure among the benchmarks a comparison reads, if any.
std::string FailureFor(const Comparison& row) {
    // The project's reason wins when both sides failed; the reference is asked only when the row
    // has one.
    std::string failure = FailureOf(row.project);
    if (failure.empty() && !row.reference.empty()) failure = FailureOf(row.reference);
    return failure;
}

// "lowest-highest" of the values, "-" for fewer than two.
std::string FormatSpread(const std::vector<double>& values) {
    if (values.size() < 2) return "-";
    // The values 1.5, 1.2 and 1.9 give "1.200-1.900".
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    return FormatFigure(*lowest) + "-" + FormatFigure(*highest);
}

}  // namespace

const Sizes& CurrentSizes() { return *ChosenSizes; }
// Call it before the benchmarks are registered, because a reference already obtained from
// CurrentSizes keeps pointing at the earlier choice.
void UseQuickSizes(bool quick) { ChosenSizes = quick ? &QuickSizes : &FullSizes; }

// Each call appends one repetition, even for an empty span, and copies the samples, so the caller
// may reuse its buffer.
void RecordRepetition(std::string_view benchmark, std::span<const double> samples) {
    auto found = Samples.find(benchmark);
    // The key string is built only for the first repetition of a benchmark.
    if (found == Samples.end()) found = Samples.emplace(std::string(benchmark), Repetitions{}).first;
    found->second.emplace_back(samples.begin(), samples.end());
}

// The span covers the parameter itself, which is enough because the value is copied before the
// call returns. A single sample counts as a whole repetition, so the k-th call for a project is
// paired with the k-th for its reference.
void RecordSample(std::string_view benchmark, double value) { RecordRepetition(benchmark, {&value, 1}); }

void RecordFailure(std::string_view benchmark, std::string_view reason) {
    // emplace leaves an existing entry alone, so the first reason is kept and later ones, often
    // only its consequences, are dropped.
    Failures.emplace(std::string(benchmark), std::string(reason));
}

// An empty result means no failure, so a recorded reason must not be empty if it is to be seen.
std::string FailureOf(std::string_view benchmark) {
    const auto found = Failures.find(benchmark);
    return found == Failures.end() ? std::string() : found->second;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return std::nan("");
    // Nearest rank: the smallest value with at least p% of the values at
    // or below it.
    auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    // Keeps rank - 1 a valid index: p = 0 would give rank 0, and p above 100 a rank past the end.
    // With four values, p = 50 gives rank 2, the second smallest.
    rank = std::clamp<std::size_t>(rank, 1, values.size());
    // Puts the wanted value in its sorted place without sorting the rest. The reordering touches
    // only this function's own copy.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank - 1), values.end());
    return values[rank - 1];
}

// Goes through the comparisons once, printing each row and adding its JSON entry from the same
// figures. True means that each row had its figures and that no error was seen on the file, if one
// was asked for.
bool Report(const std::string& jsonPath) {
    // The ordered kind keeps members in the order they are added, so the file follows the table.
    auto json = nlohmann::ordered_json::object();
    json["machine"] = DescribeMachine();
    bool allMeasured = true;

    std::printf("Machine: %s, %ld cores, %s\n", json["machine"]["cpu"].get<std::string>().c_str(),
                json["machine"]["cores"].get<long>(),
                json["machine"]["kernel"].get<std::string>().c_str());
    // The column widths have to match those of the row format below.
    std::printf("%-56s %-6s %12s %12s %8s %-15s  %s\n", "Benchmark", "stat", "project", "reference",
                "ratio", " of the pairs", "unit");
    for (const auto& row : Comparisons) {
        const auto project = Figure(row.project, row.statistic);
        const auto reference =
            row.reference.empty() ? std::nullopt : Figure(row.reference, row.statistic);
        const auto projectPerRepetition = FigurePerRepetition(row.project, row.statistic);
        const auto referencePerRepetition = FigurePerRepetition(row.reference, row.statistic);
        const auto ratioPerRepetition = RatioPerRepetition(projectPerRepetition, referencePerRepetition);
        // Stays empty when the row has no reference or no pair gave a ratio.
        std::optional<double> ratio;
        if (!ratioPerRepetition.empty()) ratio = MiddleOf(ratioPerRepetition);
        const std::string failure = FailureFor(row);
        // A missing reference counts only for a row that names one; a missing ratio alone does not
        // matter.
        if (!project || (!row.reference.empty() && !reference)) allMeasured = false;

        // The string_views are copied into strings because %s needs a terminating zero; the
        // temporaries live until printf returns. The range column shows the spread of the ratios
        // or, for a row without a reference, that of the project's own repetitions.
        std::printf("%-56s %-6s %12s %12s %8s %-15s  %s%s%s\n", std::string(row.title).c_str(),
                    StatisticName(row.statistic).c_str(), FormatFigure(project).c_str(),
                    FormatFigure(reference).c_str(), ratio ? FormatFigure(*ratio).c_str() : "-",
                    (" " + FormatSpread(row.reference.empty() ? projectPerRepetition : ratioPerRepetition)).c_str(),
                    std::string(row.unit).c_str(), failure.empty() ? "" : "  FAILED: ", failure.c_str());

        auto& entry = json[std::string(row.key)];
        entry["title"] = row.title;
        entry["statistic"] = StatisticName(row.statistic);
        entry["unit"] = row.unit;
        entry["project_benchmark"] = row.project;
        // A missing figure is written as null, so the member is there in any case.
        entry["project"] = project ? nlohmann::ordered_json(*project) : nullptr;
        if (!row.reference.empty()) {
            entry["reference_benchmark"] = row.reference;
            entry["reference"] = reference ? nlohmann::ordered_json(*reference) : nullptr;
            entry["ratio"] = ratio ? nlohmann::ordered_json(*ratio) : nullptr;
        }
        // The single figures are written too, so that the printed ratio and range can be worked
        // out again from the file.
        entry["project_per_repetition"] = projectPerRepetition;
        if (!row.reference.empty()) {
            entry["reference_per_repetition"] = referencePerRepetition;
            entry["ratio_per_repetition"] = ratioPerRepetition;
        }
        if (const auto* repetitions = RepetitionsOf(row.project)) {
            // Counts the samples of all repetitions together, which is the number the pooled
            // project figure rests on.
            std::size_t samples = 0;
            for (const auto& repetition : *repetitions) samples += repetition.size();
            entry["project_samples"] = samples;
        }
        if (!failure.empty()) entry["failure"] = failure;
    }

    // Without a path the table is the only output.
    if (jsonPath.empty()) return allMeasured;
    std::ofstream out(jsonPath);
    out << json.dump(2) << '\n';
    // A file that could not be opened is noticed here too, since writing to an unopened stream
    // leaves it in an error state. The result is then false even if everything was measured.
    if (!out) {
        std::fprintf(stderr, "bench: cannot write %s\n", jsonPath.c_str());
        return false;
    }
    return allMeasured;
}

}  // namespace bench
