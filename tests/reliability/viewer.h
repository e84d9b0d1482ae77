// What the reliability tests share: a running viewer and the check of the
// lines that the stand-in's flood leaves in its output.
#pragma once
#include "process.h"
#include "programs.h"
#include "stamps.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace reliability {

inline const std::string WaitingLine = " [Logger  ][Notice] Waiting for log messages ...";
inline const std::string ShuttingDownLine = " [Logger  ][Warn ] Shutting down";

// What `Tavish TIME` prints with the stand-in running, as a shape of
// testsupport::MatchesShape.
inline constexpr std::string_view TimeAnswerShape = "dd.dd.dddd dd:dd:dd\n";

// A log-only stand-in that floods `count` records and ends once all are
// back (or the viewer is gone).
std::vector<std::string> FloodCommand(unsigned long count);

// Runs `argv` to its end within `timeout`.
testsupport::RunResult RunWithin(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Starts Murmel and waits until it has published its port, which it
// announces with the waiting notice. Null (with a failure recorded) when it
// does not get there in time.
std::unique_ptr<testsupport::Process> StartViewer();

// Ctrl-C to the viewer, then its whole run: it must end with 0.
testsupport::RunResult StopViewer(testsupport::Process& viewer);

// Starts the stand-in with its log side on, so that every request it
// answers is also posted to the viewer, and waits until its control port is
// public, which it announces by writing `readyFile`. Null (with a failure
// recorded) when it does not get there in time.
std::unique_ptr<testsupport::Process> StartLoggingDaemon(const std::string& readyFile);

// SIGTERM to the daemon: it must end with 0.
void StopDaemon(testsupport::Process& daemon);

// The complete lines of `out`, a partial last one (a process killed in the
// middle of writing) left out.
std::vector<std::string_view> CompleteLines(std::string_view out);

// The line of flood record `number` of `total` after its time stamp.
std::string FloodLine(unsigned long number, unsigned long total);

// Takes the flood records of `total` that follow from lines[at], in order
// from record 1, each time-stamped; stops at the first line that is not the
// next one. Returns how many it took; `at` then stands after them.
unsigned long TakeFloodRun(const std::vector<std::string_view>& lines, std::size_t& at,
                           unsigned long total);

// The line at `at`, or a mark that the output ended there, for messages.
std::string LineAt(const std::vector<std::string_view>& lines, std::size_t at);

}  // namespace reliability
