// chronavel-bench: every benchmark of the project against its reference,
// in one run, then one table (and with --json FILE the same figures as
// JSON).
//
//   chronavel-bench [--quick] [--json FILE] [--benchmark_filter=REGEX ...]
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <hosted/machine.h>

#include "bench/benchmarks.h"
#include "bench/harness.h"

namespace bench {

std::string ProgramPath(const std::string& name) { return std::string(BIN_DIR) + "/" + name; }

}  // namespace bench

namespace {

struct Options {
    bool quick = false;
    std::string jsonPath;
    std::vector<std::string> benchmarkFlags;  // passed on to Google Benchmark
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quick") {
            options.quick = true;
        } else if (argument == "--json" && i + 1 < argc) {
            options.jsonPath = argv[++i];
        } else if (argument.rfind("--benchmark_", 0) == 0) {
            options.benchmarkFlags.push_back(argument);
        } else {
            std::fprintf(stderr, "usage: chronavel-bench [--quick] [--json FILE] [--benchmark_...]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    bench::UseQuickSizes(options.quick);

    std::string error;
    char* attachArgv[] = {argv[0], nullptr};
    if (!hosted::Attach(1, attachArgv, error)) {
        std::fprintf(stderr, "chronavel-bench: %s\n", error.c_str());
        return 1;
    }

    // Every repetition of every benchmark in random order, so that project
    // and reference alternate through the run.
    std::vector<std::string> flags{argv[0], "--benchmark_enable_random_interleaving=true",
                                   "--benchmark_display_aggregates_only=true"};
    flags.insert(flags.end(), options.benchmarkFlags.begin(), options.benchmarkFlags.end());
    std::vector<char*> flagPointers;
    for (auto& flag : flags) flagPointers.push_back(flag.data());
    int flagCount = static_cast<int>(flagPointers.size());
    flagPointers.push_back(nullptr);
    benchmark::Initialize(&flagCount, flagPointers.data());

    bench::RegisterRoundTrips();
    bench::RegisterWholeProcess();
    bench::RegisterCrowds();
    bench::RegisterLogFlow();
    bench::RegisterIdle();

    // Google Benchmark's own lines are progress: they go to standard error,
    // the table to standard output.
    benchmark::ConsoleReporter progress(isatty(STDERR_FILENO) != 0
                                            ? benchmark::ConsoleReporter::OO_ColorTabular
                                            : benchmark::ConsoleReporter::OO_Tabular);
    progress.SetOutputStream(&std::cerr);
    progress.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&progress);
    benchmark::Shutdown();

    const bool complete = bench::Report(options.jsonPath);
    hosted::Detach();
    return complete ? 0 : 1;
}
