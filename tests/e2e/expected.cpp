/*
 * Builds the standard output a test case should give and brings a program's real output into a
 * comparable form. ExpectedOutput walks the case's text once, copying plain characters and passing
 * each braced mark to Expand, which picks the helper or constant that holds the text. Help,
 * template and conflict lines come from the same tables and formats the programs' headers declare,
 * so a changed wording there changes the expectation too. An empty string from a helper means the
 * mark could not be worked out. MaskTimes treats the real output so that both sides carry
 * kTimeMask where a time stood.
 */
#include "expected.h"

#include <commands.h>
#include <help.h>
#include <proto/dos.h>
#include <reception.h>
#include <requests.h>

#include <algorithm>
#include <cstdio>

#include "stamps.h"

namespace e2e {

namespace {

// One line of the help table: a space, the name padded to the name column,
// "| ", the description, a line feed.
std::string HelpRow(std::string_view name, std::string_view description) {
    // The name must fit in HELP_NAME_COLUMNS: the padding is an unsigned difference and cannot go
    // below zero.
    return " " + std::string(name) + std::string(HELP_NAME_COLUMNS - name.size(), ' ') + "| " +
           std::string(description) + "\n";
}

}  // namespace

// The help table's layout (control/commands.h): the header and the rows
// between two dash lines.
std::string TavishHelpText() {
    const std::string dashes = std::string(HELP_DASHES, '-') + "\n";
    std::string text = "\n" + HelpRow("Command", "Description") + dashes;
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        text += HelpRow(row->Name, row->Description);
    return text + dashes;
}

// Joins the names as switches with commas only between them: rows A and B give "A/S,B/S".
std::string TavishTemplate() {
    std::string text;
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        text += std::string(text.empty() ? "" : ",") + row->Name + "/S";
    return text;
}

std::string MurmelHelpText() {
    std::string text;
    // Nothing is put between the entries, so each brings its own line feeds.
    for (const char* line : HelpLines) text += line;
    return text;
}

namespace {

bool IsSwitch(const std::string& name) {
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
        if (name == row->Name) return true;
    return false;
}

std::string Either(const std::vector<std::string>& names) {
    // Both names must match table rows exactly, case included; otherwise the mark counts as
    // unknown.
    if (names.size() != 2 || !IsSwitch(names[0]) || !IsSwitch(names[1])) return {};
    char line[120];
    std::snprintf(line, sizeof line, CONFLICT_LINE_FORMAT, names[0].c_str(), names[1].c_str());
    return line;
}

std::string FaultLine(const std::vector<std::string>& words, std::string_view invokedAs) {
    if (words.size() != 1) return {};
    const std::string header(invokedAs);
    char text[256];
    // Fault puts the header and a colon before the text but ends no line, hence the line feed
    // added below.
    Fault(std::stol(words[0]), header.c_str(), text, sizeof text);
    return std::string(text) + "\n";
}

std::string Digits(const std::vector<std::string>& words) {
    if (words.size() != 1) return {};
    std::string digits;
    // Counts up and wraps after 9: "digits 12" gives "012345678901".
    for (long i = 0; i < std::stol(words[0]); ++i) digits += static_cast<char>('0' + i % 10);
    return digits;
}

// The text of one mark, or empty when it is unknown.
std::string Expand(std::string_view mark, std::string_view invokedAs) {
    auto words = Words(mark, ' ');
    const std::string name = words.empty() ? std::string() : words.front();
    if (!words.empty()) words.erase(words.begin());
    // Marks without arguments match only when nothing follows the name, so "help x" is unknown.
    if (words.empty()) {
        if (name == "help") return TavishHelpText();
        if (name == "template") return TavishTemplate();
        if (name == "murmel-help") return MurmelHelpText();
        if (name == "not-running") return std::string(NOT_RUNNING) + "\n";
        if (name == "not-processed") return std::string(NOT_PROCESSED) + "\n";
        if (name == "no-arguments") return std::string(NO_ARGUMENTS) + "\n";
        // The three notices come back without a line feed; the case's text supplies the rest of
        // the line.
        if (name == "starting") return NOTICE_STARTING;
        if (name == "waiting") return NOTICE_WAITING;
        if (name == "shutting-down") return NOTICE_SHUTTING_DOWN;
        return {};
    }
    if (name == "either") return Either(words);
    if (name == "fault") return FaultLine(words, invokedAs);
    if (name == "digits") return Digits(words);
    return {};
}

}  // namespace

std::string_view ProgramName(Program program) {
    return program == Program::Tavish ? "Tavish" : "Murmel";
}

std::vector<std::string> Words(std::string_view text, char separator) {
    std::vector<std::string> words;
    if (text.empty()) return words;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // At the last word `end` is npos, and the oversized length makes substr take all that
        // remains. Neighbouring separators give empty words: "a||b" split at '|' is "a", "", "b".
        words.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return words;
        start = end + 1;
    }
}

std::string ExpectedOutput(const Case& c, std::string_view invokedAs) {
    std::string out;
    std::string_view rest = c.out;
    bool lineStart = true;
    while (!rest.empty()) {
        // An '@' is a time only at the start of a line; elsewhere it is copied as it stands.
        if (lineStart && rest.front() == '@') {
            out += kTimeMask;
            rest.remove_prefix(1);
        } else if (rest.front() == '{' && rest.find('}') != std::string_view::npos) {
            const std::string_view mark = rest.substr(1, rest.find('}') - 1);
            const std::string text = Expand(mark, invokedAs);
            out += text.empty() ? "{?" + std::string(mark) + "}" : text;
            // The 2 covers both braces.
            rest.remove_prefix(mark.size() + 2);
        } else {
            out += rest.front();
            rest.remove_prefix(1);
        }
        // Judged from the output, not the case's text, so an '@' right after a mark that expands
        // to a whole line still counts as a line start.
        lineStart = !out.empty() && out.back() == '\n';
    }
    return out;
}

std::string MaskTimes(std::string_view output) {
    std::string masked;
    bool first = true;
    // A final line feed yields a last empty word, so "a\n" is rebuilt as "a\n".
    for (const std::string& line : Words(output, '\n')) {
        if (!first) masked += '\n';
        first = false;
        if (testsupport::StampOf(line) >= 0)
            masked += std::string(kTimeMask) + line.substr(kTimeMask.size());
        else
            masked += line;
    }
    return masked;
}

std::string AllRecordsBack(const Case& c) {
    // Counts line feeds, so every record, the last included, must end with one.
    const std::string count = std::to_string(std::count(c.records.begin(), c.records.end(), '\n'));
    return "posted=" + count + " replied=" + count + "\n";
}

}  // namespace e2e
