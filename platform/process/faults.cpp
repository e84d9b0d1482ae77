// Failure injection for the test build of the platform: HOSTED_FAULTS,
// read once, or InjectFaults names the calls that fail and the kill
// points where the process dies. Fixed tables, so that checking a point
// never allocates.
#ifdef HOSTED_FAULT_INJECTION
#include <hosted/faults.h>

#include <signal.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hosted {
namespace {

struct FaultRule {
    char point[48];
    unsigned long from;   // 0: every call; else the call number, from 1
    bool onward;          // "@N+": call N and every later one
    unsigned long calls;  // calls of this point so far
};

constexpr std::size_t kMaxRules = 16;
std::array<FaultRule, kMaxRules> gRules{};
std::size_t gRuleCount = 0;
bool gParsed = false;

// The points passed while tracing. Every point name is a string literal,
// so the view stays valid.
struct PassedPoint {
    std::string_view point;
    unsigned long passes;
};
constexpr std::size_t kMaxTraced = 64;
std::array<PassedPoint, kMaxTraced> gPassed{};
std::size_t gPassedCount = 0;
bool gTracing = false;

void Trace(std::string_view point) {
    for (std::size_t i = 0; i < gPassedCount; ++i) {
        if (gPassed[i].point == point) {
            ++gPassed[i].passes;
            return;
        }
    }
    if (gPassedCount < kMaxTraced) gPassed[gPassedCount++] = {point, 1};
}

// POINT, POINT@N or POINT@N+; false for anything else.
bool ParseRule(std::string_view entry, FaultRule& rule) {
    const std::size_t at = entry.find('@');
    const std::string_view point = entry.substr(0, at);
    if (point.empty() || point.size() >= sizeof rule.point) return false;
    rule = FaultRule{};
    std::memcpy(rule.point, point.data(), point.size());
    if (at == std::string_view::npos) return true;
    std::string_view count = entry.substr(at + 1);
    if (!count.empty() && count.back() == '+') {
        rule.onward = true;
        count.remove_suffix(1);
    }
    if (count.empty() || count.size() > 9) return false;
    for (const char c : count) {
        if (c < '0' || c > '9') return false;
        rule.from = rule.from * 10 + static_cast<unsigned long>(c - '0');
    }
    return rule.from > 0;
}

void ParseRules(std::string_view rest) {
    gRuleCount = 0;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (entry.empty()) continue;
        if (gRuleCount == kMaxRules || !ParseRule(entry, gRules[gRuleCount])) {
            std::fprintf(stderr, "HOSTED_FAULTS: ignoring \"%.*s\"\n", static_cast<int>(entry.size()), entry.data());
            continue;
        }
        ++gRuleCount;
    }
}

void ParseFaults() {
    gParsed = true;
    const char* text = std::getenv("HOSTED_FAULTS");
    ParseRules(text != nullptr ? text : "");
}

}  // namespace

// ShouldFail: counts this call of `point` and says whether a rule makes
// it fail.
bool ShouldFail(std::string_view point) {
    if (!gParsed) ParseFaults();
    bool fail = false;
    for (std::size_t i = 0; i < gRuleCount; ++i) {
        FaultRule& rule = gRules[i];
        if (point != rule.point) continue;
        ++rule.calls;
        if (rule.from == 0 || rule.calls == rule.from || (rule.onward && rule.calls > rule.from)) fail = true;
    }
    return fail;
}

// KillPoint: dies here, as a kill at this instruction would, when a rule
// names this pass.
void KillPoint(std::string_view point) {
    if (gTracing) Trace(point);
    if (ShouldFail(point)) raise(SIGKILL);
}

// InjectFaults: the rules from now on; "trace" records the kill points
// passed.
void InjectFaults(std::string_view rules) {
    gParsed = true;
    gTracing = rules == "trace";
    gPassedCount = 0;
    ParseRules(gTracing ? "" : rules);
}

// FaultPointsPassed: "POINT=N" for each point passed while tracing.
std::string FaultPointsPassed() {
    std::string passed;
    for (std::size_t i = 0; i < gPassedCount; ++i) {
        if (!passed.empty()) passed += ' ';
        passed += std::string(gPassed[i].point) + "=" + std::to_string(gPassed[i].passes);
    }
    return passed;
}

}  // namespace hosted
#endif
