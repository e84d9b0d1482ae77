// The viewer's help text: one dos Printf per line, none with a "%".
#pragma once
#include "version.h"

// PrintHelp passes each entry to Printf as the format itself, so a percent sign would fetch an
// argument that is not there. Entries carry their own line feed, as nothing adds one.
inline constexpr const char* HelpLines[] = {
    "Chronavel Logger " CHRONAVEL_VERSION "\n",
    "Shows log messages from Horalux.\n",
    "Use arguments to control output.\n",
    "Debug level (D or DEBUG):\n",
    "   5 = Error conditions\n",
    "  10 = Warning conditions\n",
    "  15 = Normal but significant conditions\n",
    "  20 = Informational messages\n",
    "  30 = Debug-level messages\n",
    "  40 = Trace program flow\n",
    "  90 = Trace memory exceptions\n",
    "MODULEOFF: Hide module name\n",
    "SEVERITYOFF: Hide severity level\n",
    "HELP: Show help text\n",
};
