/*
 * Turns the static command table into a ReadArgs template, a switch array and a help screen, and
 * answers which switches were given. Compile-time checks over the table come first, so the runtime
 * code can fill fixed-size buffers without testing lengths. InitializeArgs has to succeed before
 * ReadArgs fills ArgArray, and only then do the lookups and conflict checks mean anything. Table
 * row, template item and array slot share one index, which ties a command code to its switch.
 * Print results go to NoteLine, so a failed write is remembered and does not stop the output.
 */
#include "commands.h"

#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "requests.h"
#include "state.h"
#include "textbuffer.h"

namespace {

// An average per row, not a limit for each: a long name such as SHUTDOWN/S, borrows room from
// short ones such as ID/S.
constexpr ULONG TEMPLATE_BYTES_PER_ROW = 10;
constexpr std::size_t HELP_LINE_SIZE = 60;
// The help's header, laid out as a row of the table.
constexpr CommandEntry HelpHeader = {"Command", "Description", 0, 0};

constexpr std::size_t TableRows() {
    std::size_t rows = 0;
    while (ControlCommands[rows].Name != nullptr) ++rows;
    return rows;
}

// Characters of the template: every name with "/S", commas between items.
constexpr std::size_t TemplateLength() {
    std::size_t length = 0;
    for (std::size_t row = 0; row < TableRows(); ++row)
        length += std::string_view(ControlCommands[row].Name).size() + 3;
    // The last item has no comma. The 20 names hold 95 characters, so 95 + 20 * 3 - 1 = 154, and
    // 155 bytes with the zero fit the 21 * 10 = 210 taken.
    return length - 1;
}

constexpr bool HelpRowsFit() {
    for (std::size_t row = 0; row < TableRows(); ++row) {
        if (std::string_view(ControlCommands[row].Name).size() > HELP_NAME_COLUMNS) return false;
        if (std::string_view(ControlCommands[row].Description).size() > HELP_DESCRIPTION_MAX)
            return false;
    }
    return true;
}

// FindControlCommand and FindArg take the first match: a second row with
// the same name or code could never be reached.
constexpr bool NamesAndCodesUnique() {
    for (std::size_t row = 0; row < TableRows(); ++row)
        for (std::size_t other = row + 1; other < TableRows(); ++other)
            if (std::string_view(ControlCommands[row].Name) == ControlCommands[other].Name ||
                ControlCommands[row].Code == ControlCommands[other].Code)
                return false;
    return true;
}

// The first row with `code`, or the terminating row.
constexpr const CommandEntry* RowOf(LONG code) {
    const CommandEntry* row = ControlCommands;
    while (row->Name != nullptr && row->Code != code) ++row;
    return row;
}

// The terminating row has Sendable 0, so a code missing from the table counts as not sendable.
constexpr bool IsSendable(LONG code) { return RowOf(code)->Sendable != 0; }

static_assert(NamesAndCodesUnique());
static_assert(TemplateLength() + 1 <= (TableRows() + 1) * TEMPLATE_BYTES_PER_ROW,
              "the template must fit the area InitializeArgs takes for it");
// One space, name columns, "|", one space, description, newline, zero byte.
static_assert(HelpRowsFit() &&
              1 + HELP_NAME_COLUMNS + 2 + HELP_DESCRIPTION_MAX + 2 <= HELP_LINE_SIZE);
static_assert(HELP_DASHES + 1 <= HELP_LINE_SIZE);
static_assert(std::string_view(HelpHeader.Name).size() <= HELP_NAME_COLUMNS &&
              std::string_view(HelpHeader.Description).size() <= HELP_DESCRIPTION_MAX);

constexpr bool PairsAreSendable() {
    for (const ExclusivePair& pair : ExclusivePairs)
        if (!IsSendable(pair.First) || !IsSendable(pair.Second)) return false;
    return true;
}

static_assert(PairsAreSendable(), "an exclusive pair names two sendable rows of the table");
static_assert(RowOf(CODE_NUMBER)->Name != nullptr && !IsSendable(CODE_NUMBER) &&
                  RowOf(CODE_HELP)->Name != nullptr && !IsSendable(CODE_HELP),
              "NUMBER and HELP are local rows of the table");

void PrintHelpRow(const CommandEntry& row) {
    char line[HELP_LINE_SIZE];
    // HelpRowsFit keeps this unsigned subtraction from wrapping. "ID" gets 10 - 2 = 8 spaces.
    const auto padding = static_cast<std::int32_t>(HELP_NAME_COLUMNS - std::strlen(row.Name));
    char* end = AppendChar(line, ' ', 1);
    end = AppendText(end, row.Name);
    end = AppendChar(end, ' ', padding);
    end = AppendText(end, "| ");
    end = AppendText(end, row.Description);
    AppendChar(end, '\n', 1);
    NoteLine(std::printf("%s", line) > 0);
}

}  // namespace

BOOL InitializeArgs() {
    CommandCount = 0;
    while (ControlCommands[CommandCount].Name != nullptr) ++CommandCount;

    // One slot more than there are switches; its ten bytes also count towards the template's room.
    const auto slots = static_cast<ULONG>(CommandCount + 1);
    ArgTemplate = static_cast<STRPTR>(AllocPooled(MemoryPool, slots * TEMPLATE_BYTES_PER_ROW));
    if (ArgTemplate == nullptr) return FALSE;

    char* end = ArgTemplate;
    for (LONG row = 0; row < CommandCount; ++row) {
        end = AppendText(end, ControlCommands[row].Name);
        end = AppendText(end, "/S");
        if (row + 1 < CommandCount) end = AppendChar(end, ',', 1);
    }

    // Zeroed by the pool: every switch starts as not given.
    ArgArray = static_cast<SIPTR*>(AllocPooled(MemoryPool, slots * sizeof(SIPTR)));
    return ArgArray != nullptr ? TRUE : FALSE;
}

const CommandEntry* FindControlCommand(LONG code) { return RowOf(code); }

BOOL FindArgValue(LONG code) {
    const CommandEntry* row = FindControlCommand(code);
    if (row->Name == nullptr) return FALSE;
    // FindArg gives the item's index in the template, which is also its ArgArray slot because
    // InitializeArgs writes one item per row in table order. STATUS, for example, is item 2.
    const LONG position = FindArg(ArgTemplate, row->Name);
    if (position < 0) return FALSE;
    return ArgArray[position] != 0 ? TRUE : FALSE;
}

BOOL ValidateMutuallyExclusive(LONG firstCode, LONG secondCode) {
    const BOOL firstGiven = FindArgValue(firstCode);
    const BOOL secondGiven = FindArgValue(secondCode);
    if (firstGiven == FALSE || secondGiven == FALSE) return TRUE;
    // Both names are non-null here: a code outside the table reads as not given and has already
    // returned above.
    NoteLine(std::printf(CONFLICT_LINE_FORMAT, FindControlCommand(firstCode)->Name,
                         FindControlCommand(secondCode)->Name) > 0);
    return FALSE;
}

BOOL ValidateArgs() {
    BOOL valid = TRUE;
    for (const ExclusivePair& pair : ExclusivePairs) {
        // Every pair is checked, so that each conflict gets its line.
        if (ValidateMutuallyExclusive(pair.First, pair.Second) == FALSE) valid = FALSE;
    }
    return valid;
}

void ShowHelpText() {
    NoteLine(std::puts("") != EOF);
    PrintHelpRow(HelpHeader);
    char dashes[HELP_LINE_SIZE];
    // The dashes carry no line feed because puts adds one, whereas PrintHelpRow puts its own into
    // the line.
    AppendChar(dashes, '-', HELP_DASHES);
    NoteLine(std::puts(dashes) != EOF);
    for (LONG row = 0; row < CommandCount; ++row) PrintHelpRow(ControlCommands[row]);
    NoteLine(std::puts(dashes) != EOF);
}
