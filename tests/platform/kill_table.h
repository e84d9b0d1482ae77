// The public ports of the kill-point table, shared by its test and its
// worker.
#pragma once

namespace killtable {

// Served by a peer that replies every message (exec_peer serve).
inline constexpr char kEchoPort[] = "KillTable.Echo";
// The test's own: it holds what is put on it until the checks after a kill.
inline constexpr char kHolderPort[] = "KillTable.Holder";
// The worker's, on which the test puts a message for the rows that need one.
inline constexpr char kVictimPort[] = "KillTable.Victim";
// The worker's, published and withdrawn by the rows of AddPort and RemPort.
inline constexpr char kOwnPort[] = "KillTable.Own";
// Of a task the worker starts for the operation: it frees a block of it,
// or kills it and retires it.
inline constexpr char kChildPort[] = "KillTable.Child";

}  // namespace killtable
