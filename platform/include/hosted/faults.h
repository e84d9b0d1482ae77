// Failure injection. Only the test build of the platform (compiled with
// HOSTED_FAULT_INJECTION) can be told to fail; in the shipped build every
// check is a constant false and the programs read no environment.
//
// The test build reads HOSTED_FAULTS once, a comma-separated list of
//   POINT        every call fails
//   POINT@N      only the Nth call (from 1) fails
//   POINT@N+     the Nth call and all later ones fail
// where POINT is an operation name (CreatePool, AllocPooled, AllocMem,
// CreateMsgPort, AllocSignal, ReadArgs), OpenLibrary:<library name>, or
// one of the kill points below, where the process dies with SIGKILL as a
// kill at that instruction would. The kill points are the steps of every
// change to shared state (docs/safety.md says who finishes what each
// one leaves):
//   Journal.Written    a change's stores written down, not yet committed
//   Journal.Committed  committed, none of its stores made
//   Journal.Stored     one more store made (also a change of one store)
//   Journal.Cleared    all made and the journal cleared, lock still held
//   Lock.Recorded      the taker's record of the machine lock set, the
//                      lock not yet taken
//   Lock.Taken         the machine lock taken, its clean-release mark not
//                      yet looked at
//   Lock.Releasing     the clean-release mark set, the lock still held
//   Lock.Unlocked      the machine lock given back, the taker's record
//                      and wake-ups not yet cleared and made
//   Attach.Mapped      segment mapped (under the start lock when laying
//                      it out), not prepared
//   Attach.Prepared    machine laid out or joined, start lock given back,
//                      no task slot yet
//   Attach.Claimed     task slot live, lock still held
//   Detach.Locked      lock taken for the detach, task not yet retired
//   Detach.Retired     own task retired, its life lock still held
//   Retire.Withdrawn   a task's public ports withdrawn, still live
//   Retire.Zombie      marked ended, nothing of it dropped yet
//   Retire.Queued      messages queued on its ports taken off them
//   Retire.Held        counts of the messages it held dropped
//   Claim.Marked       the first chunk of a new heap marked
//   Claim.Laid         a new heap laid out over its chunks
//   Release.Releasing  an arena's release begun, chunks still marked
//   Release.Cleared    its chunks cleared, slot not yet free
#pragma once
#include <string>
#include <string_view>

namespace hosted {

// ShouldFail(point)
// Counts this call of `point` against the rules of HOSTED_FAULTS.
// Result: true when a rule makes this call fail; always false in the
// shipped build.
//
// KillPoint(point)
// Counts this pass of the kill point `point`; the process dies there with
// SIGKILL when a rule makes it fail. Nothing in the shipped build.
#ifdef HOSTED_FAULT_INJECTION
bool ShouldFail(std::string_view point);
void KillPoint(std::string_view point);

// InjectFaults(rules)
// Replaces the rules (those of HOSTED_FAULTS, or of an earlier call) with
// `rules`, in the same syntax, counting every point from 0 again: a test
// program sets up first and arms its kill only for the step it tries.
// The rule "trace" fails nothing and records every point passed.
void InjectFaults(std::string_view rules);

// FaultPointsPassed()
// Result: the points passed since InjectFaults("trace"), in the order
// first passed, as "POINT=N" separated by spaces.
std::string FaultPointsPassed();
#else
constexpr bool ShouldFail(std::string_view) { return false; }
constexpr void KillPoint(std::string_view) {}
#endif

}  // namespace hosted
