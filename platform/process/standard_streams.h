// The process's standard streams as the hosted machine found them.
#pragma once

namespace hosted::internal {

// Whether file descriptor 1 was open when the process attached (a closed
// one is replaced by /dev/null at attach, so that no later file becomes
// "standard output"). When the process is not attached: whether fd 1 is
// open now.
bool StandardOutputUsable();

// Called by Attach: fills closed descriptors 0, 1 and 2 with /dev/null,
// records whether 1 was usable, and makes stdout a stream on descriptor 1
// that writes as a dos handle does: a failed write sets IoErr and marks the
// stream, a closed pipe takes everything. It gets a static buffer (line
// buffered on a terminal, fully buffered otherwise), so that stdio never
// allocates later.
void PrepareStandardStreams();

}  // namespace hosted::internal
