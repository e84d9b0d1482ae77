// Reading the project's documents in tests that hold them to the code: a
// file of the source tree, one of its sections, the cells of a table row.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// The file at `path` under the source tree ("README.md", "docs/...").
std::string ReadSourceFile(const std::string& path);

// The part of `document` under the heading line `heading` (with its "#"
// marks, e.g. "## LogRecord") up to the next heading of the same or a
// higher level; empty when there is no such heading.
std::string Section(const std::string& document, const std::string& heading);

// The cells of a table row "| a | b | ... |", trimmed; none for a line
// that is not a table row.
std::vector<std::string> Cells(const std::string& line);

}  // namespace testsupport
