// The processors the test process may use, for tests that hold processes
// on chosen processors.
#pragma once
#include <vector>

namespace testsupport {

// The processors in this process's affinity mask, lowest first; none when
// the mask cannot be read.
std::vector<int> UsableProcessors();

}  // namespace testsupport
