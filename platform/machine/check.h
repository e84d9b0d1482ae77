// The structure checker: walks every list and table of the hosted machine
// and says what is not whole. The invariants it holds the machine to are
// those of docs/safety.md.
#pragma once
#include <string>

namespace hosted::internal {

// CheckMachine()
// Takes the machine lock (so a lock left by a dead holder is recovered
// first, as by any taker), retires the dead tasks, and checks: the journal
// is clear; every task state, chunk mark and message count is one that a
// finished change leaves; the public port list and every task's port list
// and message list are linked both ways and hold only what they may.
// Result: empty when the machine is whole; else one line for each of the
// first problems found.
// Notes: for a process mapped to the machine (attached, or reading it).
std::string CheckMachine();

}  // namespace hosted::internal
