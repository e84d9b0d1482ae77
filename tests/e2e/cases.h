// The end-to-end cases of Tavish and Murmel, run on the hosted machine
// (e2e_test, against horalux-standin) and on AROS (aros-cases, against
// aros-standin through the kit's runner), each against the same expected
// output and return code.
//
// A case runs one program with `args`, words separated by single spaces:
// - Tavish: with `daemon` set, a stand-in runs with the options `standin`
//   (words separated by '|') for the whole run; without, none runs. Its
//   standard input is `input`, or none.
// - Murmel: when `untilBreak` is set it runs until Ctrl-C. Once its port is
//   public a stand-in posts the `records` (if any; lines LEVEL<TAB>MODULE
//   <TAB>TEXT with the stand-in's escapes) with the options `standin`, and
//   takes them all back; then the user presses Ctrl-C. Otherwise it ends
//   by itself.
//
// Both stand-ins take the options used here: --answer CMD=TEXT, --number
// CMD=N, --status CMD=N, --fill CMD, --vanish-after N and --length N.
//
// `out` and `rc` are what the hosted machine and AROS i386 as installed
// (ABI v0) give; where AROS's development line (ABI v1) reads the command
// line otherwise (docs/readargs.md), `v1Out` and `v1Rc` are what it gives.
//
// `out` is standard output, exactly, with these marks (ExpectedOutput):
//   {help}  {template}  {murmel-help}  {not-running}  {not-processed}
//   {no-arguments}
//   {either FIRST SECOND}  the conflict line of two switches
//   {fault CODE}           the program's name, ": " and dos's text of CODE
//   {starting} {waiting} {shutting-down}  the texts of Murmel's notices
//   {digits N}             the first N characters of 0123456789012...
//   @ at the start of a line: the time of day, masked (MaskTimes)
#pragma once
#include <string_view>

namespace e2e {

enum class Program { Tavish, Murmel };

struct Case {
    std::string_view name;
    Program program;
    std::string_view args;
    bool daemon = false;
    bool untilBreak = false;
    std::string_view standin = {};
    std::string_view records = {};
    std::string_view out = {};
    int rc = 0;
    std::string_view input = {};  // standard input; empty: none
    std::string_view v1Out = {};
    int v1Rc = -1;  // -1: ABI v1 gives `out` and `rc` too
};

// The AROS line a case runs on; the hosted machine answers as V0.
enum class Line { V0, V1 };

// `c` as it is expected on `line`.
constexpr Case AsOn(Case c, Line line) {
    if (line == Line::V1 && c.v1Rc >= 0) {
        c.out = c.v1Out;
        c.rc = c.v1Rc;
    }
    return c;
}

// `c`, with what ABI v1 gives instead.
constexpr Case OnV1(Case c, std::string_view out, int rc) {
    c.v1Out = out;
    c.v1Rc = rc;
    return c;
}

// Tavish, without and with a daemon.
constexpr Case Alone(std::string_view name, std::string_view args, std::string_view out, int rc) {
    return {name, Program::Tavish, args, false, false, {}, {}, out, rc};
}
constexpr Case Served(std::string_view name, std::string_view args, std::string_view standin,
                      std::string_view out, int rc) {
    return {name, Program::Tavish, args, true, false, standin, {}, out, rc};
}
// Tavish with a daemon, reading `input` from standard input.
constexpr Case Typed(std::string_view name, std::string_view args, std::string_view input,
                     std::string_view standin, std::string_view out, int rc) {
    return {name, Program::Tavish, args, true, false, standin, {}, out, rc, input};
}
// Murmel ending by itself, and Murmel running until Ctrl-C.
constexpr Case Ends(std::string_view name, std::string_view args, std::string_view out, int rc) {
    return {name, Program::Murmel, args, false, false, {}, {}, out, rc};
}
constexpr Case Viewer(std::string_view name, std::string_view args, std::string_view records,
                      std::string_view out, std::string_view standin = {}) {
    return {name, Program::Murmel, args, false, true, standin, records, out, 0};
}

// Records that show every severity word, the column widths, blanks, a
// line feed at the end, "%" signs and a line cut at 131 characters.
inline constexpr std::string_view AllWordsRecords =
    "5\tNet\tError text\n"
    "10\tNet\tWarn text\n"
    "15\tLogger\tNotice text\n"
    "20\tNet\tInfo text\n"
    "30\tNet\tDebug text\n"
    "40\tNet\tTrace text\n"
    "90\tNet\tTrace 90 text\n"
    "12\tNet\tUnspec text\n"
    "-1\tNet\tNegative level\n"
    "15\tExactly8\tColumn full\n"
    "15\tSynchronizer\tLong module widens\n"
    "15\tNet\t\n"
    "15\tNet\t  inner  blanks\tkept   \n"
    "15\tNet\tends in line feed \\t\\r\\n\n"
    "15\tNet\t100% %s %ld %% literal\n"
    "15\tModuleNameOf19Chars\t"
    "012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678\n";

// Records that every layout shows at the default level.
inline constexpr std::string_view LayoutRecords =
    "15\tLogger\tNotice text\n"
    "12\tNet\tUnspec text\n"
    "15\tNet\t\n"
    "15\tModuleNameOf19Chars\t"
    "012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678\n";

inline constexpr std::string_view FilterRecords =
    "5\tNet\tlevel 5\n"
    "10\tNet\tlevel 10\n"
    "15\tNet\tlevel 15\n"
    "16\tNet\tlevel 16\n"
    "20\tNet\tlevel 20\n"
    "30\tNet\tlevel 30\n"
    "40\tNet\tlevel 40\n"
    "90\tNet\tlevel 90\n"
    "91\tNet\tlevel 91\n"
    "0\tNet\tlevel 0\n"
    "-1\tNet\tlevel -1\n"
    "-6\tNet\tlevel -6\n";

inline constexpr std::string_view TwoRecords = "15\tNet\tfirst record\n5\tSynchronizer\tsecond\n";

inline constexpr Case Cases[] = {
    // ---- Tavish: help ----
    Alone("HelpWithoutDaemon", "HELP", "{help}", 0),
    Alone("HelpInAnyCase", "help", "{help}", 0),
    Served("HelpAloneAmongOtherSwitches", "TIME HELP START NOLOG NUMBER", "", "{help}", 0),

    // ---- Tavish: conflicting pairs stop the run before any request ----
    Served("ConflictStartStop", "START STOP", "", "{either START STOP}", 5),
    Served("ConflictInEitherOrder", "STOP START", "", "{either START STOP}", 5),
    Served("ConflictBeforeHelp", "HELP START STOP", "", "{either START STOP}", 5),
    Served("ConflictInAnyCase", "nortc TIME rtc", "", "{either RTC NORTC}", 5),
    Served("ConflictsAllFourInFixedOrder", "NORTC HIDE STOP LOG RTC SHOW NOLOG START", "",
           "{either START STOP}{either SHOW HIDE}{either LOG NOLOG}{either RTC NORTC}", 5),
    Served("ConflictsTwoOfFour", "RTC NORTC SHOW HIDE NUMBER", "",
           "{either SHOW HIDE}{either RTC NORTC}", 5),

    // ---- Tavish: a bad command line prints dos's fault under its name ----
    Alone("NotASwitch", "BOGUS", "{fault 118}", 10),
    Alone("NotASwitchAmongOthers", "TIME BOGUS START STOP", "{fault 118}", 10),
    Alone("SwitchTwice", "TIME TIME", "{fault 118}", 10),
    Alone("WordEndingInEquals", "TIME =", "{fault 114}", 10),
    // A stray "=" fails where it stands, before a word left over is counted.
    Alone("StrayEqualsAfterNotASwitch", "BOGUS =", "{fault 114}", 10),
    // A switch that ends in "=" at the line's end is given; ABI v1 leaves
    // the "=" standing alone.
    OnV1(Served("SwitchEndingInEquals", "TIME=", "--answer|TIME=now", "now\n", 0), "{fault 114}", 10),
    OnV1(Served("LastSwitchEndingInEquals", "ZONE ID=", "--answer|ID=one|--answer|ZONE=CET",
                "one\nCET\n", 0),
         "{fault 114}", 10),

    // ---- Tavish: nobody to send to, or nothing to send ----
    Alone("NoDaemonNoSwitch", "", "{not-running}", 5),
    Alone("NoDaemonNumberAlone", "NUMBER", "{not-running}", 5),
    Alone("NoDaemon", "TIME ID SHUTDOWN", "{not-running}", 5),
    Served("NoSwitch", "", "", "{no-arguments}", 5),
    Served("NumberAlone", "NUMBER", "", "{no-arguments}", 5),
    // The shell and ReadArgs both end the line at a semicolon.
    Served("CommentEndsTheLine", "TIME ; ZONE", "--answer|TIME=now", "now\n", 0),
    Served("CommentOnly", "; TIME", "--answer|TIME=now", "{no-arguments}", 5),

    // ---- Tavish: "?" shows the template and reads the line typed ----
    Typed("QuestionMark", "?", "TIME\n", "--answer|TIME=Saturday 20-Feb-2021 12:34:56",
          "{template}: Saturday 20-Feb-2021 12:34:56\n", 0),
    Typed("QuestionMarkThenHelp", "?", "HELP\n", "", "{template}: {help}", 0),
    // The switches before the "?" stay, the typed ones follow.
    Typed("QuestionMarkAfterASwitch", "TIME ?", "ZONE\n",
          "--answer|TIME=Saturday 20-Feb-2021 12:34:56|--answer|ZONE=CET",
          "{template}: Saturday 20-Feb-2021 12:34:56\nCET\n", 0),
    // Asked again, the template is shown again.
    Typed("QuestionMarkTwice", "?", "?\nZONE\n", "--answer|ZONE=CET",
          "{template}: {template}: CET\n", 0),

    // ---- Tavish: answers as the daemon gave them ----
    Served("TextAnswer", "TIME",
           "--answer|TIME=Sat 20-Feb-2021  12:00:00|--number|TIME=1613822400",
           "Sat 20-Feb-2021  12:00:00\n", 0),
    Served("NumberFirst", "NUMBER TIME", "--answer|TIME=text|--number|TIME=1613822400",
           "1613822400\n", 0),
    Served("NumberLast", "TIME number", "--answer|TIME=text|--number|TIME=1613822400",
           "1613822400\n", 0),
    Served("NegativeNumber", "ZONE NUMBER", "--answer|ZONE=CET|--number|ZONE=-3600", "-3600\n", 0),
    Served("SmallestNumber", "ZONE NUMBER", "--number|ZONE=-2147483648", "-2147483648\n", 0),
    Served("LargestNumber", "ZONE NUMBER", "--number|ZONE=2147483647", "2147483647\n", 0),
    Served("NumberZero", "NUMBER ID", "--answer|ID=Horalux|--number|ID=0", "0\n", 0),
    Served("FailureStatus", "TIME", "--answer|TIME=text|--status|TIME=255", "{not-processed}", 5),
    Served("FailureStatusWithNumber", "TIME NUMBER", "--number|TIME=7|--status|TIME=255",
           "{not-processed}", 5),
    Served("Status256IsSuccess", "TIME", "--answer|TIME=text|--status|TIME=256", "text\n", 0),
    Served("StatusMinusOneIsSuccess", "TIME", "--answer|TIME=text|--status|TIME=-1", "text\n", 0),
    Served("StatusMinusOneWithNumber", "TIME NUMBER", "--number|TIME=7|--status|TIME=-1", "7\n", 0),
    Served("EmptyText", "TIME", "--answer|TIME=", "", 0),
    Served("EmptyTextThenText", "TIME ID", "--answer|TIME=|--answer|ID=one", "one\n", 0),
    Served("FailureThenText", "TIME ID", "--answer|ID=one|--status|ID=255|--answer|TIME=two",
           "{not-processed}two\n", 5),
    // All 128 bytes without a zero byte: they are printed, nothing beyond;
    // the request after it gets a zeroed buffer again.
    Served("FilledBuffer", "TIME", "--fill|TIME", "{digits 128}\n", 0),
    Served("FilledBufferThenText", "ZONE TIME", "--fill|TIME|--answer|ZONE=after",
           "{digits 128}\nafter\n", 0),
    Served("TextIsPlain", "TIME", "--answer|TIME=  spaced  %s %d\t", "  spaced  %s %d\t\n", 0),
    Served("SentInTableOrder", "SHUTDOWN RESTART STOP STATUS NEXT LAST",
           "--answer|STATUS=52|--answer|LAST=44|--answer|NEXT=43|--answer|STOP=21|"
           "--answer|RESTART=31|--answer|SHUTDOWN=30",
           "52\n44\n43\n21\n31\n30\n", 0),
    // The port goes after the second reply: each later request finds none.
    Served("DaemonGoneMidRun", "ZONE STATUS VERSION ID",
           "--vanish-after|2|--answer|ID=one|--answer|VERSION=two|--answer|STATUS=three",
           "one\ntwo\n{not-running}{not-running}", 5),

    // ---- Murmel: help and bad command lines ----
    Ends("MurmelHelp", "HELP", "{murmel-help}", 0),
    Ends("MurmelHelpAlias", "H", "{murmel-help}", 0),
    Ends("MurmelHelpWithOtherArguments", "DEBUG 5 MODULEOFF S HELP", "{murmel-help}", 0),
    Ends("MurmelHelpWithBadDebugValue", "HELP DEBUG x", "", 20),
    Ends("MurmelDebugWithoutValue", "DEBUG", "", 20),
    Ends("MurmelDebugAliasWithoutValue", "D", "", 20),
    // A keyword that ends in "=" at the line's end lacks its value; ABI v1
    // leaves DEBUG unset.
    OnV1(Ends("MurmelHelpWithDebugEquals", "HELP D=", "", 20), "{murmel-help}", 0),
    Ends("MurmelDebugNotANumber", "DEBUG x", "", 20),
    Ends("MurmelUnknownWord", "VERBOSE", "", 20),
    Ends("MurmelDebugTwice", "DEBUG 20 DEBUG 30", "", 20),
    Ends("MurmelSwitchTwice", "M M", "", 20),

    // ---- Murmel: the four layouts ----
    Viewer("AllColumnsEveryWord", "DEBUG 90", AllWordsRecords,
           "@ [Logger  ][Info ] {starting}\n"
           "@ [Logger  ][Notice] {waiting}\n"
           "@ [Net     ][Error] Error text\n"
           "@ [Net     ][Warn ] Warn text\n"
           "@ [Logger  ][Notice] Notice text\n"
           "@ [Net     ][Info ] Info text\n"
           "@ [Net     ][Debug] Debug text\n"
           "@ [Net     ][Trace] Trace text\n"
           "@ [Net     ][Trace] Trace 90 text\n"
           "@ [Net     ][Unspec] Unspec text\n"
           "@ [Net     ][Unspec] Negative level\n"
           "@ [Exactly8][Notice] Column full\n"
           "@ [Synchronizer][Notice] Long module widens\n"
           "@ [Net     ][Notice]\n"
           "@ [Net     ][Notice]   inner  blanks\tkept\n"
           "@ [Net     ][Notice] ends in line feed\n"
           "@ [Net     ][Notice] 100% %s %ld %% literal\n"
           // Cut at 131 characters: 43 before the text leave room for 88.
           "@ [ModuleNameOf19Chars][Notice] {digits 88}\n"
           "@ [Logger  ][Warn ] {shutting-down}\n"),
    Viewer("ModuleOff", "MODULEOFF", LayoutRecords,
           "@ [Notice] {waiting}\n"
           "@ [Notice] Notice text\n"
           "@ [Unspec] Unspec text\n"
           "@ [Notice]\n"
           "@ [Notice] {digits 99}\n"
           "@ [Warn ] {shutting-down}\n"),
    Viewer("SeverityOff", "SEVERITYOFF", LayoutRecords,
           "@ [Logger  ] {waiting}\n"
           "@ [Logger  ] Notice text\n"
           "@ [Net     ] Unspec text\n"
           "@ [Net     ]\n"
           "@ [ModuleNameOf19Chars] {digits 96}\n"
           "@ [Logger  ] {shutting-down}\n"),
    Viewer("NoColumns", "M S", LayoutRecords,
           "@ {waiting}\n"
           "@ Notice text\n"
           "@ Unspec text\n"
           "@\n"
           "@ {digits 99}\n"
           "@ {shutting-down}\n"),
    // Fields that fill their whole size end at the field.
    Viewer("FieldsWithoutZeroByte", "SEVERITYOFF",
           "15\tABCDEFGHIJKLMNOPQRSTUVWXY\tshort\n"
           "15\tNet\tabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
           "abcdefghijklmnopqrstuvwxyzabcdefghijklmnop\n",
           "@ [Logger  ] {waiting}\n"
           "@ [ABCDEFGHIJKLMNOPQRST] short\n"
           "@ [Net     ] abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
           "abcdefghijklmnopqrstuv\n"
           "@ [Logger  ] {shutting-down}\n"),

    // ---- Murmel: the debug filter and the notices ----
    Viewer("Default15", "", FilterRecords,
           "@ [Logger  ][Notice] {waiting}\n"
           "@ [Net     ][Error] level 5\n"
           "@ [Net     ][Warn ] level 10\n"
           "@ [Net     ][Notice] level 15\n"
           "@ [Net     ][Unspec] level 0\n"
           "@ [Net     ][Unspec] level -1\n"
           "@ [Net     ][Unspec] level -6\n"
           "@ [Logger  ][Warn ] {shutting-down}\n"),
    Viewer("Debug0", "DEBUG 0", FilterRecords,
           "@ [Net     ][Unspec] level 0\n"
           "@ [Net     ][Unspec] level -1\n"
           "@ [Net     ][Unspec] level -6\n"),
    Viewer("Debug9", "D 9", FilterRecords,
           "@ [Net     ][Error] level 5\n"
           "@ [Net     ][Unspec] level 0\n"
           "@ [Net     ][Unspec] level -1\n"
           "@ [Net     ][Unspec] level -6\n"),
    Viewer("Debug10", "DEBUG 10", FilterRecords,
           "@ [Net     ][Error] level 5\n"
           "@ [Net     ][Warn ] level 10\n"
           "@ [Net     ][Unspec] level 0\n"
           "@ [Net     ][Unspec] level -1\n"
           "@ [Net     ][Unspec] level -6\n"
           "@ [Logger  ][Warn ] {shutting-down}\n"),
    Viewer("Debug20", "DEBUG 20", FilterRecords,
           "@ [Logger  ][Info ] {starting}\n"
           "@ [Logger  ][Notice] {waiting}\n"
           "@ [Net     ][Error] level 5\n"
           "@ [Net     ][Warn ] level 10\n"
           "@ [Net     ][Notice] level 15\n"
           "@ [Net     ][Unspec] level 16\n"
           "@ [Net     ][Info ] level 20\n"
           "@ [Net     ][Unspec] level 0\n"
           "@ [Net     ][Unspec] level -1\n"
           "@ [Net     ][Unspec] level -6\n"
           "@ [Logger  ][Warn ] {shutting-down}\n"),
    Viewer("Debug90", "DEBUG 90", FilterRecords,
           "@ [Logger  ][Info ] {starting}\n"
           "@ [Logger  ][Notice] {waiting}\n"
           "@ [Net     ][Error] level 5\n"
           "@ [Net     ][Warn ] level 10\n"
           "@ [Net     ][Notice] level 15\n"
           "@ [Net     ][Unspec] level 16\n"
           "@ [Net     ][Info ] level 20\n"
           "@ [Net     ][Debug] level 30\n"
           "@ [Net     ][Trace] level 40\n"
           "@ [Net     ][Trace] level 90\n"
           "@ [Net     ][Unspec] level 0\n"
           "@ [Net     ][Unspec] level -1\n"
           "@ [Net     ][Unspec] level -6\n"
           "@ [Logger  ][Warn ] {shutting-down}\n"),
    Viewer("DebugNegative", "DEBUG -1", FilterRecords,
           "@ [Net     ][Unspec] level -1\n"
           "@ [Net     ][Unspec] level -6\n"),
    Viewer("OneRecord", "", "15\tNet\tone record\n",
           "@ [Logger  ][Notice] {waiting}\n"
           "@ [Net     ][Notice] one record\n"
           "@ [Logger  ][Warn ] {shutting-down}\n"),
    // Ctrl-C with nothing received: the two notices of the default level.
    Viewer("BreakWithoutRecords", "", "",
           "@ [Logger  ][Notice] {waiting}\n"
           "@ [Logger  ][Warn ] {shutting-down}\n"),

    // ---- Murmel: records are copied whole whatever mn_Length says ----
    Viewer("ShortLength", "", TwoRecords,
           "@ [Logger  ][Notice] {waiting}\n"
           "@ [Net     ][Notice] first record\n"
           "@ [Synchronizer][Error] second\n"
           "@ [Logger  ][Warn ] {shutting-down}\n",
           "--length|20"),
    Viewer("ZeroLength", "", TwoRecords,
           "@ [Logger  ][Notice] {waiting}\n"
           "@ [Net     ][Notice] first record\n"
           "@ [Synchronizer][Error] second\n"
           "@ [Logger  ][Warn ] {shutting-down}\n",
           "--length|0"),
};

}  // namespace e2e
