// The control tool's command table and the argument handling derived from
// it: the ReadArgs template, the argument array, the help table and the
// checks of switches that contradict each other.
#pragma once
#include <exec/types.h>

// The help table's layout: each line is one space, the name padded to
// HELP_NAME_COLUMNS, "| " and the description; the header and the rows
// stand between two lines of HELP_DASHES dashes.
inline constexpr int HELP_NAME_COLUMNS = 10;
inline constexpr int HELP_DESCRIPTION_MAX = 45;
inline constexpr int HELP_DASHES = 50;

struct CommandEntry {
    CONST_STRPTR Name;         // switch keyword, at most HELP_NAME_COLUMNS characters
    CONST_STRPTR Description;  // help text, at most HELP_DESCRIPTION_MAX characters
    LONG Code;                 // command code sent to the daemon, or a local key
    LONG Sendable;             // nonzero: giving the switch sends a request
};

// Command codes. A sendable row's code is the command the daemon is asked
// to perform; the two local switches' codes are only keys and never sent.
inline constexpr LONG CODE_ID = 50;
inline constexpr LONG CODE_VERSION = 51;
inline constexpr LONG CODE_STATUS = 52;
inline constexpr LONG CODE_TIME = 53;
inline constexpr LONG CODE_ZONE = 54;
inline constexpr LONG CODE_LAST = 44;
inline constexpr LONG CODE_NEXT = 43;
inline constexpr LONG CODE_SHOW = 16;
inline constexpr LONG CODE_HIDE = 17;
inline constexpr LONG CODE_LOG = 24;
inline constexpr LONG CODE_NOLOG = 25;
inline constexpr LONG CODE_START = 20;
inline constexpr LONG CODE_STOP = 21;
inline constexpr LONG CODE_RTC = 26;
inline constexpr LONG CODE_NORTC = 27;
inline constexpr LONG CODE_RELOAD = 32;
inline constexpr LONG CODE_RESTART = 31;
inline constexpr LONG CODE_SHUTDOWN = 30;
inline constexpr LONG CODE_NUMBER = 100;
inline constexpr LONG CODE_HELP = 18;

// Table order is the template's item order, the help table's row order and
// the order in which requests are sent. The all-zero row ends every walk.
inline constexpr CommandEntry ControlCommands[] = {
    {"ID", "Show application identifier", CODE_ID, 1},
    {"VERSION", "Show application version number", CODE_VERSION, 1},
    {"STATUS", "Show synchronization status", CODE_STATUS, 1},
    {"TIME", "Show time and date", CODE_TIME, 1},
    {"ZONE", "Show time zone", CODE_ZONE, 1},
    {"LAST", "Show last time zone transition", CODE_LAST, 1},
    {"NEXT", "Show next time zone transition", CODE_NEXT, 1},
    {"SHOW", "Open status window", CODE_SHOW, 1},
    {"HIDE", "Close status window", CODE_HIDE, 1},
    {"LOG", "Enable log facility", CODE_LOG, 1},
    {"NOLOG", "Disable log facility", CODE_NOLOG, 1},
    {"START", "Enable synchronization", CODE_START, 1},
    {"STOP", "Disable synchronization", CODE_STOP, 1},
    {"RTC", "Enable RTC synchronization", CODE_RTC, 1},
    {"NORTC", "Disable RTC synchronization", CODE_NORTC, 1},
    {"RELOAD", "Read preferences from ENV", CODE_RELOAD, 1},
    {"RESTART", "Restart synchronization", CODE_RESTART, 1},
    {"SHUTDOWN", "Shutdown application", CODE_SHUTDOWN, 1},
    {"NUMBER", "Show result as integer value", CODE_NUMBER, 0},
    {"HELP", "Show help text", CODE_HELP, 0},
    {nullptr, nullptr, 0, 0},
};

// Two switches that contradict each other; given together, neither is
// sent.
struct ExclusivePair {
    LONG First;
    LONG Second;
};

// Checked in this order, so that the conflict lines always come in it.
inline constexpr ExclusivePair ExclusivePairs[] = {
    {CODE_START, CODE_STOP},
    {CODE_SHOW, CODE_HIDE},
    {CODE_LOG, CODE_NOLOG},
    {CODE_RTC, CODE_NORTC},
};

// Counts the table's rows into CommandCount, then takes the template and
// the zeroed argument array from MemoryPool and builds the template
// "ID/S,VERSION/S,...,HELP/S". FALSE, with nothing written, when the pool
// cannot give either area; what it gave stays for Cleanup.
BOOL InitializeArgs();

// The first row whose Code is `code`, or the terminating row (null Name).
const CommandEntry* FindControlCommand(LONG code);

// TRUE when the switch of the row with `code` was given on the command
// line. Reads ArgArray on every call; FALSE for a code not in the table.
BOOL FindArgValue(LONG code);

// The line of a conflicting pair, with the names of its two switches.
inline constexpr char CONFLICT_LINE_FORMAT[] = "Please use either %s or %s in arguments.\n";

// Asks about both switches, the first one first. When both were given,
// prints "Please use either FIRST or SECOND in arguments." and returns
// FALSE; otherwise prints nothing and returns TRUE.
BOOL ValidateMutuallyExclusive(LONG firstCode, LONG secondCode);

// Checks all four exclusive pairs, in a fixed order, and returns TRUE when
// none of them was given together.
BOOL ValidateArgs();

// Prints an empty line, the header (" Command   | Description", laid out
// as a row), a dash line, one row per table entry and the dash line again.
void ShowHelpText();
