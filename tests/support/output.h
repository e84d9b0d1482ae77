// Checks of what the programs print, for output that holds a clock
// reading and so can only be matched by its form.
#pragma once
#include <string_view>

namespace testsupport {

// Whether `text` has the form of `shape`: each 'd' of the shape stands for
// one decimal digit, every other character for itself.
bool MatchesShape(std::string_view text, std::string_view shape);

}  // namespace testsupport
