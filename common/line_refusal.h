// The line that Tavish and Murmel, built for AROS i386 ABI line `built`,
// write on an AROS of the line `running` before they end with RETURN_FAIL
// (platform/startup/aros_line_entry.cpp): it names the archive to install
// there. A macro of literals: it is written before the C library is open,
// as one text, and the .readme quotes it (tools/aros-readme).
#pragma once

#include "version.h"

#define CHRONAVEL_LINE_REFUSAL(program, built, running)                                    \
    program ": this program is built for AROS ABI " built " and this AROS is ABI " running \
            "; install the " CHRONAVEL_ARCHIVE_STEM running " archive\n"
