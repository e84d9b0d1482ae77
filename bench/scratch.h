// Files of one benchmark run, in a directory that goes with the run.
#pragma once
#include <string>

namespace bench {

// A path in this run's scratch directory (made on first use under the
// system's temporary directory, on disk, and removed at exit).
std::string ScratchPath(const std::string& name);

std::string ReadWholeFile(const std::string& path);

// Polls until the file contains `text`, at most `milliseconds`.
bool WaitForText(const std::string& path, const std::string& text, int milliseconds);

}  // namespace bench
