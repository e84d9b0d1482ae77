// The benchmark harness: Google Benchmark runs the repetitions of every
// benchmark in random interleaved order; each benchmark records its own
// samples (one per round trip, per process run or per flood) under its
// name, and the report compares the medians and 99th percentiles of
// project and reference benchmarks that ran side by side.
#pragma once
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// How much each benchmark does; --quick picks the small set.
struct Sizes {
    int repetitions;
    int roundTrips;        // per repetition
    int processRuns;       // per repetition
    int floodRecords;      // per throughput repetition
    int latencyRecords;    // per repetition
    int allocationRecords; // records of the allocation-counting run
    int crowdPairs;        // pairs per repetition of a benchmark of many processes
    int idlePairs;         // pairs per repetition of the idle round trip and the floor
    int pairRoundTrips;    // per side of one of those pairs
};
const Sizes& CurrentSizes();
void UseQuickSizes(bool quick);

// Samples of one benchmark, in the order they were taken, by repetition:
// RecordRepetition adds the samples of one repetition, RecordSample a
// repetition of one sample.
void RecordRepetition(std::string_view benchmark, std::span<const double> samples);
void RecordSample(std::string_view benchmark, double value);
void RecordFailure(std::string_view benchmark, std::string_view reason);
std::string FailureOf(std::string_view benchmark);

// Nearest-rank percentile (0 < p <= 100) of unsorted values; NaN when empty.
double Percentile(std::vector<double> values, double p);

// Nanoseconds between two steady-clock readings.
inline double NanosecondsBetween(std::chrono::steady_clock::time_point from,
                                 std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// Prints the table of every comparison and the machine it ran on; writes
// the same figures as one JSON object to `jsonPath` unless it is empty.
// Returns false when a benchmark failed or the file could not be written.
bool Report(const std::string& jsonPath);

}  // namespace bench
