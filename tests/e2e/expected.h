// What a case of the end-to-end table expects, worked out from the homes
// of the facts (the command table, the programs' texts, dos's fault texts),
// and the masking of the time of day in the viewer's lines, the same for
// both machines.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "cases.h"

namespace e2e {

// Replaces a time of day in the viewer's lines.
inline constexpr std::string_view kTimeMask = "hh:mm:ss.mmm";

// The program's name as the user types it.
std::string_view ProgramName(Program program);

// Tavish's help table and template, and Murmel's help text.
std::string TavishHelpText();
std::string TavishTemplate();
std::string MurmelHelpText();

// The words of `text` between single `separator`s; none for an empty text.
std::vector<std::string> Words(std::string_view text, char separator);

// The case's standard output with its marks worked out; `invokedAs` is the
// name the program was started by, which heads a fault line. An unknown
// mark stays in the text as "{?mark}", so that no output matches it.
std::string ExpectedOutput(const Case& c, std::string_view invokedAs);

// `output` with the time of day at the start of each line replaced by
// kTimeMask.
std::string MaskTimes(std::string_view output);

// What both stand-ins print once every record of the case is back:
// "posted=N replied=N".
std::string AllRecordsBack(const Case& c);

}  // namespace e2e
