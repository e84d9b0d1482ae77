// Failure injection. Only the test build of the platform (compiled with
// HOSTED_FAULT_INJECTION) can be told to fail; in the shipped build every
// check is a constant false and the programs read no environment.
//
// The test build reads HOSTED_FAULTS once, a comma-separated list of
//   POINT        every call fails
//   POINT@N      only the Nth call (from 1) fails
//   POINT@N+     the Nth call and all later ones fail
// where POINT is an operation name (CreatePool, AllocPooled, AllocMem,
// CreateMsgPort, AllocSignal, ReadArgs) or OpenLibrary:<library name>.
// RetireTask is no call but a moment: the process dies with SIGKILL there,
// inside the machine lock, once a task (its own at exit, or a dead one it
// found) is marked ended and before its memory goes back.
#pragma once
#include <string_view>

namespace hosted {

// ShouldFail(point)
// Counts this call of `point` against the rules of HOSTED_FAULTS.
// Result: true when a rule makes this call fail; always false in the
// shipped build.
#ifdef HOSTED_FAULT_INJECTION
bool ShouldFail(std::string_view point);
#else
constexpr bool ShouldFail(std::string_view) { return false; }
#endif

}  // namespace hosted
