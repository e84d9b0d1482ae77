// The control tool's command table and the argument handling derived from
// it: the ReadArgs template, the argument array, the help table and the
// checks of switches that contradict each other.
#pragma once
#include <exec/types.h>

struct CommandEntry {
    CONST_STRPTR Name;         // switch keyword, at most 10 characters
    CONST_STRPTR Description;  // help text, at most 45 characters
    LONG Code;                 // command code sent to the daemon, or a local key
    LONG Sendable;             // nonzero: giving the switch sends a request
};

// Codes of the two local switches, which are looked up but never sent.
inline constexpr LONG CODE_HELP = 18;
inline constexpr LONG CODE_NUMBER = 100;

// Table order is the template's item order, the help table's row order and
// the order in which requests are sent. The all-zero row ends every walk.
inline constexpr CommandEntry ControlCommands[] = {
    {"ID", "Show application identifier", 50, 1},
    {"VERSION", "Show application version number", 51, 1},
    {"STATUS", "Show synchronization status", 52, 1},
    {"TIME", "Show time and date", 53, 1},
    {"ZONE", "Show time zone", 54, 1},
    {"LAST", "Show last time zone transition", 44, 1},
    {"NEXT", "Show next time zone transition", 43, 1},
    {"SHOW", "Open status window", 16, 1},
    {"HIDE", "Close status window", 17, 1},
    {"LOG", "Enable log facility", 24, 1},
    {"NOLOG", "Disable log facility", 25, 1},
    {"START", "Enable synchronization", 20, 1},
    {"STOP", "Disable synchronization", 21, 1},
    {"RTC", "Enable RTC synchronization", 26, 1},
    {"NORTC", "Disable RTC synchronization", 27, 1},
    {"RELOAD", "Read preferences from ENV", 32, 1},
    {"RESTART", "Restart synchronization", 31, 1},
    {"SHUTDOWN", "Shutdown application", 30, 1},
    {"NUMBER", "Show result as integer value", CODE_NUMBER, 0},
    {"HELP", "Show help text", CODE_HELP, 0},
    {nullptr, nullptr, 0, 0},
};

// Counts the table's rows into CommandCount, then takes the template and
// the zeroed argument array from MemoryPool and builds the template
// "ID/S,VERSION/S,...,HELP/S". When the pool cannot give either area the
// run ends through Cleanup with RETURN_ERROR; nothing is written.
void InitializeArgs();

// The first row whose Code is `code`, or the terminating row (null Name).
const CommandEntry* FindControlCommand(LONG code);

// TRUE when the switch of the row with `code` was given on the command
// line. Reads ArgArray on every call; FALSE for a code not in the table.
BOOL FindArgValue(LONG code);

// Asks about both switches, the first one first. When both were given,
// prints "Please use either FIRST or SECOND in arguments." and returns
// FALSE; otherwise prints nothing and returns TRUE.
BOOL ValidateMutuallyExclusive(LONG firstCode, LONG secondCode);

// Checks all four exclusive pairs, in a fixed order, and returns TRUE when
// none of them was given together.
BOOL ValidateArgs();

// Prints an empty line, the header, a dash line, one row per table entry
// and the dash line again.
void ShowHelpText();
