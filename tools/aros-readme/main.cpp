// aros-readme: the names and the .readme of a release archive for one AROS
// line, made from the homes of their facts: the version (common/version.h),
// the command table (control/commands.h), the programs' templates, port
// names and help text, and dos's return codes. scripts/release writes what
// it prints.
//   aros-readme name LINE     the archive's name without ".lha"
//   aros-readme readme LINE   the .readme
// LINE: v0 or v1. Ends with 0, or 2 on a usage error.
#include <dos/dos.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "control/commands.h"
#include "control/controlrequest.h"
#include "logviewer/help.h"
#include "logviewer/logrecord.h"
#include "logviewer/state.h"
#include "line_refusal.h"
#include "version.h"

namespace {

// What a user of one AROS line has to know.
struct AboutLine {
    std::string_view name;
    std::string_view whose;      // which AROS runs it
    std::string_view libraries;  // the C library that the start-up opens
    std::string_view other;      // the other line
    std::string_view refusal;    // what Tavish writes on an AROS of the other line
};

constexpr AboutLine kLines[] = {
    {"v0", "AROS i386 as its distributions install it (ABI v0)",
     "crt.library, stdlib.library and autoinit.library", "v1", CHRONAVEL_LINE_REFUSAL("Tavish", "v0", "v1")},
    {"v1", "AROS i386 of the development line (ABI v1)", "stdc.library, stdcio.library and posixc.library",
     "v0", CHRONAVEL_LINE_REFUSAL("Tavish", "v1", "v0")},
};

const AboutLine* FindLine(std::string_view name) {
    for (const AboutLine& line : kLines)
        if (line.name == name) return &line;
    return nullptr;
}

std::string ArchiveName(std::string_view line) {
    return CHRONAVEL_ARCHIVE_STEM + std::string(line);
}

// Tavish's template, as its InitializeArgs builds it from the table.
std::string TavishTemplate() {
    std::string text;
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row) {
        if (!text.empty()) text += ',';
        text += std::string(row->Name) + "/S";
    }
    return text;
}

// The pairs of switches that contradict each other, from the table:
// "START STOP, SHOW HIDE, ...".
std::string ExclusivePairNames() {
    const auto nameOf = [](LONG code) {
        for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row)
            if (row->Code == code) return std::string(row->Name);
        return std::string();
    };
    std::string text;
    for (const ExclusivePair& pair : ExclusivePairs) {
        if (!text.empty()) text += ", ";
        text += nameOf(pair.First) + " " + nameOf(pair.Second);
    }
    return text;
}

void Line(const std::string& text = {}) { std::printf("%s\n", text.c_str()); }

void Header(const AboutLine& line) {
    Line("Short:        Horalux tools for AROS i386 ABI " + std::string(line.name));
    Line("Author:       The Chronavel developers");
    Line("Type:         util/misc");
    Line("Version:      " CHRONAVEL_VERSION);
    Line("Architecture: i386-aros");
    Line("Requires:     AROS i386 ABI " + std::string(line.name) + ", " + std::string(line.libraries));
    Line();
}

void Warning(const AboutLine& line) {
    Line("Chronavel " CHRONAVEL_RELEASE " for AROS i386, ABI " + std::string(line.name));
    Line();
    Line("FOR ABI " + std::string(line.name) + " ONLY. This archive is for");
    Line(std::string(line.whose) + ". AROS i386 comes in two lines");
    Line("whose programs do not run on each other. On an AROS of the other line,");
    Line("ABI " + std::string(line.other) + ", each program writes one line and ends with return code " +
         std::to_string(RETURN_FAIL) + ":");
    Line();
    std::printf("  %s", std::string(line.refusal).c_str());
    Line();
    Line("Take " + ArchiveName(line.other) + ".lha there.");
    Line();
}

void Tavish() {
    Line("Tavish, the control tool of the time-synchronisation daemon Horalux");
    Line();
    Line("Every argument is a switch naming one command. For each given command Tavish");
    Line("sends one request to the daemon's public port \"" + std::string(CONTROL_PORT_NAME) + "\", in the order");
    Line("of the table below, and prints the answer: a line of text or, with NUMBER,");
    Line("an integer.");
    Line();
    Line("Template: " + TavishTemplate());
    Line();
    for (const CommandEntry* row = ControlCommands; row->Name != nullptr; ++row) {
        std::printf("  %-10s %s\n", row->Name, row->Description);
    }
    Line();
    Line("Return codes:");
    std::printf("  %2d  every request was answered, or the help was shown\n", RETURN_OK);
    std::printf("  %2d  Horalux is not running, a request failed, no command was given, or\n", RETURN_WARN);
    Line("      two switches that contradict each other were given:");
    Line("      " + ExclusivePairNames());
    std::printf("  %2d  a bad command line (the dos message is printed), the output could\n", RETURN_ERROR);
    Line("      not be written, or the reply port could not be had");
    std::printf("  %2d  no memory\n", RETURN_FAIL);
    Line();
}

void Murmel() {
    Line("Murmel, the log viewer of Horalux");
    Line();
    Line("Murmel publishes the port \"" + std::string(LOG_PORT_NAME) + "\", shows each log record that");
    Line("Horalux posts there as one line (time of day, module, severity, text) and");
    Line("runs until Ctrl-C.");
    Line();
    Line("Template: " + std::string(LOGGER_TEMPLATE));
    Line();
    for (const char* help : HelpLines) std::printf("  %s", help);
    Line();
    Line("Return codes:");
    std::printf("  %2d  Ctrl-C ended the run, or the help was shown\n", RETURN_OK);
    std::printf("  %2d  a bad command line, its port or a library could not be had, or the\n", RETURN_FAIL);
    Line("      output could not be written");
    Line();
}

void Installation(const AboutLine& line) {
    const std::string folder = ArchiveName(line.name);
    Line("Installation");
    Line();
    Line("Unpack the archive (lha x " + folder + ".lha) and copy the");
    Line("two programs from its folder " + folder + " to C: or to");
    Line("another folder on the path:");
    Line();
    Line("  Copy " + folder + "/Tavish " + folder + "/Murmel C:");
    Line();
    Line("Check what is installed with Version:");
    Line();
    Line("  Version Tavish FULL");
    Line("  Version Murmel FULL");
    Line();
    Line("Each prints its name, " CHRONAVEL_VERSION " and the date of the release.");
    Line("Both programs need " + std::string(line.libraries) + ",");
    Line("which AROS i386 ABI " + std::string(line.name) + " has in LIBS:.");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc == 3 ? argv[1] : "";
    const AboutLine* line = argc == 3 ? FindLine(argv[2]) : nullptr;
    if (line == nullptr || (what != "name" && what != "readme")) {
        std::fprintf(stderr, "usage: aros-readme name|readme v0|v1\n");
        return 2;
    }
    if (what == "name") {
        Line(ArchiveName(line->name));
        return 0;
    }
    Header(*line);
    Warning(*line);
    Tavish();
    Murmel();
    Installation(*line);
    return 0;
}
