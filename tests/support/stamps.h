// Output that holds a clock reading: the time of day that every line of
// the viewer starts with, and texts that can only be matched by their form.
#pragma once
#include <cstddef>
#include <string_view>

namespace testsupport {

// "HH:MM:SS.mmm"
inline constexpr std::size_t kStampSize = 12;

// The time of day in milliseconds that `line` starts with, or -1 when it
// does not start with one.
long StampOf(std::string_view line);

// Whether `line` is a time of day followed by exactly `rest`.
bool IsStampedLine(std::string_view line, std::string_view rest);

// Whether `text` has the form of `shape`: each 'd' of the shape stands for
// one decimal digit, every other character for itself.
bool MatchesShape(std::string_view text, std::string_view shape);

}  // namespace testsupport
