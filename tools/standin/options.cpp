// Command line of the stand-in: one table of options drives getopt_long
// and --help; and the --post file reader.
#include "standin.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>

namespace standin {

namespace {

constexpr const char* gProgram = "horalux-standin";

// An empty message: getopt_long has already said what is wrong.
bool UsageError(const std::string& message) {
    if (!message.empty()) std::cerr << gProgram << ": " << message << "\n";
    std::cerr << "Try '" << gProgram << " --help' for more information.\n";
    return false;
}

// Whole-text decimal integer within [low, high].
template <typename T>
std::optional<T> ParseInteger(std::string_view text, long long low, long long high) {
    const auto value = ParseDecimal(text, low, high);
    return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
}

std::optional<ULONG> ParseCount(std::string_view text, long long low) {
    return ParseInteger<ULONG>(text, low, std::numeric_limits<ULONG>::max());
}

AnswerOverride& OverrideFor(Options& options, LONG code) {
    for (auto& entry : options.overrides)
        if (entry.code == code) return entry;
    AnswerOverride& entry = options.overrides.emplace_back();
    entry.code = code;
    return entry;
}

// CMD=VALUE split at the first '=', CMD turned into its code; nullopt
// (after the usage message) when either is missing or CMD is unknown.
std::optional<LONG> SplitAssignment(const char* name, std::string_view argument,
                                    std::string_view& word, std::string_view& value) {
    const auto assignment = standin::SplitAssignment(argument);
    if (!assignment) {
        UsageError(std::string("--") + name + " takes CMD=VALUE, not '" + std::string(argument) +
                   "'");
        return std::nullopt;
    }
    word = assignment->command;
    value = assignment->value;
    if (!assignment->code)
        UsageError(std::string("--") + name + ": '" + std::string(word) +
                   "' is neither a command name nor a code");
    return assignment->code;
}

// CMD of --silent and --fill.
bool ApplyCommandOption(Options& options, const char* name, std::string_view word,
                        bool AnswerOverride::*flag) {
    const auto code = ParseCommandWord(word);
    if (!code)
        return UsageError(std::string("--") + name + ": '" + std::string(word) +
                          "' is neither a command name nor a code");
    OverrideFor(options, *code).*flag = true;
    return true;
}

// CMD=TEXT of --answer.
bool ApplyAnswerText(Options& options, std::string_view argument) {
    std::string_view word;
    std::string_view text;
    const auto code = SplitAssignment("answer", argument, word, text);
    if (!code) return false;
    if (text.size() >= CONTROL_RESULT_TEXT_SIZE)
        return UsageError("--answer: the text for '" + std::string(word) +
                          "' is longer than 127 characters (--fill gives a full buffer)");
    OverrideFor(options, *code).text = std::string(text);
    return true;
}

// CMD=N of --number and --status.
bool ApplyAnswerValue(Options& options, const char* name, std::string_view argument,
                      std::optional<LONG> AnswerOverride::*field) {
    std::string_view word;
    std::string_view value;
    const auto code = SplitAssignment(name, argument, word, value);
    if (!code) return false;
    const auto number = ParseLong(value);
    if (!number)
        return UsageError(std::string("--") + name + ": '" + std::string(value) +
                          "' is not a 32-bit signed number");
    OverrideFor(options, *code).*field = *number;
    return true;
}

// N of --vanish-after and --flood: a count of `low` or more.
bool ApplyCount(std::optional<ULONG>& count, std::string_view text, long long low,
                const char* refusal) {
    count = ParseCount(text, low);
    return count ? true : UsageError(refusal);
}

bool ApplyWaitViewer(Options& options, std::string_view arg) {
    double seconds = -1;
    auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), seconds);
    if (arg.empty() || ec != std::errc() || ptr != arg.data() + arg.size() ||
        !(seconds >= 0 && seconds <= 86400))
        return UsageError("--wait-viewer takes seconds from 0 to 86400");
    options.waitViewerSeconds = seconds;
    return true;
}

enum class Side { Control, Log, Tool };

// One option: its name, the word for its argument (null for a switch), the
// lines of its help and what it sets. Null `apply` is --help.
struct OptionRow {
    const char* name;
    char shortName;
    const char* argument;
    Side side;
    const char* help;
    bool (*apply)(Options&, std::string_view);
};

constexpr OptionRow kOptionTable[] = {
    {"answer", 0, "CMD=TEXT", Side::Control, "answer CMD with TEXT (at most 127 characters)",
     [](Options& o, std::string_view a) { return ApplyAnswerText(o, a); }},
    {"number", 0, "CMD=N", Side::Control, "answer CMD with the number N (32-bit signed)",
     [](Options& o, std::string_view a) {
         return ApplyAnswerValue(o, "number", a, &AnswerOverride::number);
     }},
    {"status", 0, "CMD=N", Side::Control, "answer CMD with the status N (255: not processed)",
     [](Options& o, std::string_view a) {
         return ApplyAnswerValue(o, "status", a, &AnswerOverride::status);
     }},
    {"silent", 0, "CMD", Side::Control, "take requests for CMD and never reply them",
     [](Options& o, std::string_view a) {
         return ApplyCommandOption(o, "silent", a, &AnswerOverride::silent);
     }},
    {"fill", 0, "CMD", Side::Control,
     "answer CMD with 128 non-zero bytes and no zero byte:\n"
     "the digits 0123456789 over and over",
     [](Options& o, std::string_view a) {
         return ApplyCommandOption(o, "fill", a, &AnswerOverride::fill);
     }},
    {"move-result", 0, nullptr, Side::Control,
     "write each answer into a 128-byte block of the tool's\n"
     "own and put its address into ResultText before replying",
     [](Options& o, std::string_view) { return o.moveResult = true; }},
    {"vanish-after", 0, "N", Side::Control,
     "withdraw the control port after replying N requests\n"
     "and keep running (requests already queued are still\n"
     "answered)",
     [](Options& o, std::string_view a) {
         return ApplyCount(o.vanishAfter, a, 1, "--vanish-after takes a count of 1 or more");
     }},
    {"requests", 0, "FILE", Side::Control,
     "append one line per request, before answering it:\n"
     "code= kind= argument= ln_type= mn_length=\n"
     "result_number= result_status= text_zero= size= bytes=\n"
     "(text_zero: zero bytes among the 128 of ResultText,\n"
     "\"none\" for a null ResultText; size: the record's size\n"
     "in this build; bytes: the record in hex as received)",
     [](Options& o, std::string_view a) { return o.requestsPath = a, true; }},
    {"ready", 0, "FILE", Side::Control,
     "write \"ready pid=PID\" to FILE once set up (once the\n"
     "control port is published, unless --no-control)",
     [](Options& o, std::string_view a) { return o.readyPath = a, true; }},
    {"no-control", 0, nullptr, Side::Control, "do not publish the control port",
     [](Options& o, std::string_view) { return o.noControl = true; }},
    {"log", 0, nullptr, Side::Control,
     "post a notice (level 15, module \"Control\") to the\n"
     "viewer's port, when it exists, for every answered\n"
     "request",
     [](Options& o, std::string_view) { return o.logNotices = true; }},
    {"post", 0, "FILE", Side::Log,
     "post one record per line of FILE (\"-\": standard\n"
     "input); a line is LEVEL<TAB>MODULE<TAB>TEXT, TEXT being\n"
     "the rest of the line; empty lines are skipped. A MODULE\n"
     "over 19 or a TEXT over 99 characters fills its whole\n"
     "field with no zero byte",
     [](Options& o, std::string_view a) { return o.postPath = std::string(a), true; }},
    {"escapes", 0, nullptr, Side::Log, "decode \\n \\t \\r \\\\ \\xHH in MODULE and TEXT of --post",
     [](Options& o, std::string_view) { return o.escapes = true; }},
    {"flood", 0, "N", Side::Log,
     "post N records: module \"Flood\", text \"record I of N\"\n"
     "(I from 1), levels 5, 10, 15, 5, ... from the first",
     [](Options& o, std::string_view a) {
         return ApplyCount(o.floodCount, a, 0, "--flood takes a count of 0 or more");
     }},
    {"length", 0, "N", Side::Log,
     "give every record the tool posts mn_Length N, from 0\n"
     "to 65535 (default: the record's size in this build)",
     [](Options& o, std::string_view a) {
         const auto length = ParseInteger<UWORD>(a, 0, std::numeric_limits<UWORD>::max());
         if (!length) return UsageError("--length takes a length from 0 to 65535");
         o.length = *length;
         return true;
     }},
    {"batch", 0, nullptr, Side::Log,
     "put all records inside one Forbid before taking any\n"
     "reply; otherwise records are put one by one with at\n"
     "most 32 awaiting their reply",
     [](Options& o, std::string_view) { return o.batch = true; }},
    {"break", 0, nullptr, Side::Log,
     "once the records are put, signal Ctrl-C to the task\n"
     "that owns the viewer's port",
     [](Options& o, std::string_view) { return o.breakViewer = true; }},
    {"wait-viewer", 0, "SECONDS", Side::Log,
     "wait that long for the viewer's port (default 10),\n"
     "then give up with exit status 1",
     ApplyWaitViewer},
    {"exit-when-done", 0, nullptr, Side::Log,
     "end once every posted record is back (status 0, or 1\n"
     "when the viewer went away with records unreplied)",
     [](Options& o, std::string_view) { return o.exitWhenDone = true; }},
    {"help", 'h', nullptr, Side::Tool, "show this help and exit", nullptr},
};

// getopt_long's value for a row: its short name, or a number past them.
constexpr int kFirstLongValue = 256;

int ValueOf(std::size_t row) {
    return kOptionTable[row].shortName != 0 ? kOptionTable[row].shortName
                                            : kFirstLongValue + static_cast<int>(row);
}

const OptionRow* RowOf(int value) {
    for (std::size_t row = 0; row < std::size(kOptionTable); ++row)
        if (ValueOf(row) == value) return &kOptionTable[row];
    return nullptr;
}

// The column of the option names in --help, and the indent of the lines
// that continue a help text.
constexpr int kNameColumn = 21;

void PrintOptions(Side side) {
    for (const OptionRow& row : kOptionTable) {
        if (row.side != side) continue;
        std::string name = row.shortName != 0 ? std::string("-") + row.shortName + ", " : "";
        name += std::string("--") + row.name;
        if (row.argument != nullptr) name += std::string(" ") + row.argument;
        std::string_view help = row.help;
        for (bool first = true; !help.empty(); first = false) {
            const auto end = std::min(help.find('\n'), help.size());
            std::printf("  %-*s %.*s\n", kNameColumn, first ? name.c_str() : "",
                        static_cast<int>(end), help.data());
            help.remove_prefix(std::min(end + 1, help.size()));
        }
    }
}

bool CheckCombination(const Options& options) {
    if (options.postPath && options.floodCount)
        return UsageError("--post and --flood cannot be given together");
    if (options.exitWhenDone && !options.postPath && !options.floodCount)
        return UsageError("--exit-when-done needs --post or --flood");
    if (options.noControl && options.logNotices)
        return UsageError("--log needs the control port (drop --no-control)");
    return true;
}

bool DecodeEscapes(std::string& text) {
    const auto size = standin::DecodeEscapes(text.data(), text.size());
    if (size) text.resize(*size);
    return size.has_value();
}

bool ParsePostLine(std::string_view line, bool escapes, PostLine& record, std::string& why) {
    PostFields fields;
    switch (SplitPostLine(line, fields)) {
    case PostLineFault::Shape: why = "expected LEVEL<TAB>MODULE<TAB>TEXT"; return false;
    case PostLineFault::Level: why = "the level is not a 32-bit signed number"; return false;
    case PostLineFault::None: break;
    }
    record.level = fields.level;
    record.module = std::string(fields.module);
    record.text = std::string(fields.text);
    if (escapes && !(DecodeEscapes(record.module) && DecodeEscapes(record.text))) {
        why = "bad escape (\\n \\t \\r \\\\ \\xHH are known, \\x00 is not allowed)";
        return false;
    }
    return true;
}

}  // namespace

ParseOutcome ParseOptions(int argc, char** argv, Options& options) {
    std::vector<option> longOptions;
    std::string shortOptions;
    for (std::size_t row = 0; row < std::size(kOptionTable); ++row) {
        const OptionRow& entry = kOptionTable[row];
        const int hasArgument = entry.argument != nullptr ? required_argument : no_argument;
        longOptions.push_back({entry.name, hasArgument, nullptr, ValueOf(row)});
        if (entry.shortName != 0) shortOptions += entry.shortName;
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    opterr = 1;  // getopt_long names an unknown option or a missing value itself
    for (int value; (value = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(),
                                         nullptr)) != -1;) {
        const OptionRow* row = RowOf(value);
        if (row == nullptr) {
            UsageError("");
            return ParseOutcome::UsageError;
        }
        if (row->apply == nullptr) return ParseOutcome::Help;
        if (!row->apply(options, optarg != nullptr ? optarg : "")) return ParseOutcome::UsageError;
    }
    if (optind < argc) {
        UsageError(std::string("unexpected argument '") + argv[optind] + "'");
        return ParseOutcome::UsageError;
    }
    return CheckCombination(options) ? ParseOutcome::Run : ParseOutcome::UsageError;
}

bool ReadPostLines(const std::string& path, bool escapes, std::vector<PostLine>& lines,
                   std::string& error) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) {
            error = "cannot open '" + path + "': " + std::strerror(errno);
            return false;
        }
        in = &file;
    }
    std::string line;
    for (unsigned number = 1; std::getline(*in, line); ++number) {
        if (line.empty()) continue;
        PostLine record;
        std::string why;
        if (!ParsePostLine(line, escapes, record, why)) {
            error = (path == "-" ? std::string("standard input") : path) + " line " +
                    std::to_string(number) + ": " + why;
            return false;
        }
        lines.push_back(std::move(record));
    }
    return true;
}

void PrintHelp() {
    std::printf(
        "Usage: %s [OPTION]...\n"
        "Stand-in for the Horalux time daemon on the hosted machine. It publishes\n"
        "the control port \"%s\" and answers control requests, and it posts log\n"
        "records to the viewer's port \"%s\". It runs until SIGINT or SIGTERM,\n"
        "or with --exit-when-done until its records are back.\n"
        "\n"
        "Control side (CMD is a switch name in any case, e.g. TIME, or a code, e.g. %ld;\n"
        "each of these may be given several times, the last value for a CMD wins):\n",
        gProgram, CONTROL_PORT_NAME, LOG_PORT_NAME, static_cast<long>(CODE_TIME));
    PrintOptions(Side::Control);
    std::printf("\nLog side:\n");
    PrintOptions(Side::Log);
    std::printf("  When posting is done it prints \"posted=N replied=N\" on standard output.\n\n");
    PrintOptions(Side::Tool);
    std::printf(
        "\nBuilt-in answers (status 0 for each; any other code: status 255, no text).\n"
        "Some tell what the host says, or else a fixed answer:\n");
    PrintBuiltInAnswers();
    std::printf(
        "\n"
        "Exit status: 0 when stopped by SIGINT or SIGTERM or done, 1 on a failure\n"
        "(no hosted machine, no viewer in time, records not replied), 2 on a bad\n"
        "command line.\n");
}

}  // namespace standin
