// Standard output of a fuzz target, caught in memory: the programs' paths
// write their lines to it, and the target checks what one input wrote.
#pragma once
#include <string>

namespace fuzzing {

// Points file descriptor 1 at an anonymous file in memory. Once, before
// anything is written; aborts when it cannot.
void CaptureStandardOutput();

// Empties what has been caught so far (stdout's buffer is flushed first).
void ClearCapturedOutput();

// What has been written since the last ClearCapturedOutput.
std::string CapturedOutput();

// Reports a broken expectation about one input and aborts, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const std::string& what, const std::string& output);

}  // namespace fuzzing
