// The release of the Chronavel suite, the daemon Horalux and its two tools:
// the number and date that the version cookies, Murmel's start notice and
// help, and the stand-in daemon's VERSION answer show. Macros, so that each
// text that holds them is one literal: a version cookie is found in the
// binary as one run of bytes.
#pragma once

#define CHRONAVEL_VERSION "1.14"
#define CHRONAVEL_RELEASE CHRONAVEL_VERSION " (20.02.2021)"
// The name of a release archive for AROS i386 without its line ("v0",
// "v1") and ".lha": what aros-readme names and what a program run on the
// other line tells its user to install.
#define CHRONAVEL_ARCHIVE_STEM "Chronavel-" CHRONAVEL_VERSION "-aros-i386-"
