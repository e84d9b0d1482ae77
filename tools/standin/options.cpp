// Command line of the stand-in: GNU-style long options through getopt_long,
// and the --post file reader.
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

enum OptionId : int {
    kOptAnswer = 256,
    kOptNumber,
    kOptStatus,
    kOptSilent,
    kOptFill,
    kOptVanishAfter,
    kOptRequests,
    kOptReady,
    kOptPost,
    kOptFlood,
    kOptBatch,
    kOptBreak,
    kOptWaitViewer,
    kOptNoControl,
    kOptExitWhenDone,
    kOptLog,
    kOptEscapes,
    kOptLength,
    kOptMoveResult,
    kOptHelp = 'h',
};

constexpr option kLongOptions[] = {
    {"answer", required_argument, nullptr, kOptAnswer},
    {"number", required_argument, nullptr, kOptNumber},
    {"status", required_argument, nullptr, kOptStatus},
    {"silent", required_argument, nullptr, kOptSilent},
    {"fill", required_argument, nullptr, kOptFill},
    {"vanish-after", required_argument, nullptr, kOptVanishAfter},
    {"requests", required_argument, nullptr, kOptRequests},
    {"ready", required_argument, nullptr, kOptReady},
    {"post", required_argument, nullptr, kOptPost},
    {"flood", required_argument, nullptr, kOptFlood},
    {"batch", no_argument, nullptr, kOptBatch},
    {"break", no_argument, nullptr, kOptBreak},
    {"wait-viewer", required_argument, nullptr, kOptWaitViewer},
    {"no-control", no_argument, nullptr, kOptNoControl},
    {"exit-when-done", no_argument, nullptr, kOptExitWhenDone},
    {"log", no_argument, nullptr, kOptLog},
    {"escapes", no_argument, nullptr, kOptEscapes},
    {"length", required_argument, nullptr, kOptLength},
    {"move-result", no_argument, nullptr, kOptMoveResult},
    {"help", no_argument, nullptr, kOptHelp},
    {nullptr, 0, nullptr, 0},
};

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
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return static_cast<T>(value);
}

std::optional<LONG> ParseLong(std::string_view text) {
    return ParseInteger<LONG>(text, std::numeric_limits<LONG>::min(),
                              std::numeric_limits<LONG>::max());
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
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) {
        UsageError(std::string("--") + name + " takes CMD=VALUE, not '" + std::string(argument) +
                   "'");
        return std::nullopt;
    }
    word = argument.substr(0, equals);
    value = argument.substr(equals + 1);
    const auto code = ParseCommandWord(word);
    if (!code)
        UsageError(std::string("--") + name + ": '" + std::string(word) +
                   "' is neither a command name nor a code");
    return code;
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

bool ApplyOption(Options& options, int id, const char* argument) {
    const std::string_view arg = argument != nullptr ? argument : "";
    switch (id) {
    case kOptAnswer: return ApplyAnswerText(options, arg);
    case kOptNumber: return ApplyAnswerValue(options, "number", arg, &AnswerOverride::number);
    case kOptStatus: return ApplyAnswerValue(options, "status", arg, &AnswerOverride::status);
    case kOptSilent: return ApplyCommandOption(options, "silent", arg, &AnswerOverride::silent);
    case kOptFill: return ApplyCommandOption(options, "fill", arg, &AnswerOverride::fill);
    case kOptVanishAfter:
        options.vanishAfter = ParseCount(arg, 1);
        return options.vanishAfter ? true
                                   : UsageError("--vanish-after takes a count of 1 or more");
    case kOptRequests: options.requestsPath = arg; return true;
    case kOptReady: options.readyPath = arg; return true;
    case kOptPost: options.postPath = std::string(arg); return true;
    case kOptFlood:
        options.floodCount = ParseCount(arg, 0);
        return options.floodCount ? true : UsageError("--flood takes a count of 0 or more");
    case kOptBatch: options.batch = true; return true;
    case kOptBreak: options.breakViewer = true; return true;
    case kOptWaitViewer: {
        double seconds = -1;
        auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), seconds);
        if (arg.empty() || ec != std::errc() || ptr != arg.data() + arg.size() ||
            !(seconds >= 0 && seconds <= 86400))
            return UsageError("--wait-viewer takes seconds from 0 to 86400");
        options.waitViewerSeconds = seconds;
        return true;
    }
    case kOptNoControl: options.noControl = true; return true;
    case kOptExitWhenDone: options.exitWhenDone = true; return true;
    case kOptLog: options.logNotices = true; return true;
    case kOptEscapes: options.escapes = true; return true;
    case kOptLength:
        options.recordLength = ParseInteger<UWORD>(arg, 0, std::numeric_limits<UWORD>::max());
        return options.recordLength ? true : UsageError("--length takes a length from 0 to 65535");
    case kOptMoveResult: options.moveResult = true; return true;
    default: return UsageError("unexpected option");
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

// Decodes \n, \t, \r, \\ and \xHH; false on any other escape.
bool DecodeEscapes(std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            unsigned value = 0;
            if (i + 2 >= text.size()) return false;
            auto [ptr, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            if (ec != std::errc() || ptr != text.data() + i + 3 || value == 0) return false;
            out += static_cast<char>(value);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    text = std::move(out);
    return true;
}

bool ParsePostLine(std::string line, bool escapes, PostLine& record, std::string& why) {
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) {
        why = "expected LEVEL<TAB>MODULE<TAB>TEXT";
        return false;
    }
    const auto level = ParseLong(std::string_view(line).substr(0, first));
    if (!level) {
        why = "the level is not a 32-bit signed number";
        return false;
    }
    record.level = *level;
    record.module = line.substr(first + 1, second - first - 1);
    record.text = line.substr(second + 1);
    if (escapes && !(DecodeEscapes(record.module) && DecodeEscapes(record.text))) {
        why = "bad escape (\\n \\t \\r \\\\ \\xHH are known, \\x00 is not allowed)";
        return false;
    }
    return true;
}

}  // namespace

ParseOutcome ParseOptions(int argc, char** argv, Options& options) {
    opterr = 1;  // getopt_long names an unknown option or a missing value itself
    for (;;) {
        const int id = getopt_long(argc, argv, "h", kLongOptions, nullptr);
        if (id == -1) break;
        if (id == '?') {
            UsageError("");
            return ParseOutcome::UsageError;
        }
        if (id == kOptHelp) return ParseOutcome::Help;
        if (!ApplyOption(options, id, optarg)) return ParseOutcome::UsageError;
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
        "\"HoraluxCtrl\" and answers control requests, and it posts log records to\n"
        "the viewer's port \"MurmelIn\". It runs until SIGINT or SIGTERM, or with\n"
        "--exit-when-done until its records are back.\n"
        "\n"
        "Control side (CMD is a switch name in any case, e.g. TIME, or a code, e.g. 53;\n"
        "each of these may be given several times, the last value for a CMD wins):\n"
        "  --answer CMD=TEXT     answer CMD with TEXT (at most 127 characters)\n"
        "  --number CMD=N        answer CMD with the number N (32-bit signed)\n"
        "  --status CMD=N        answer CMD with the status N (255: not processed)\n"
        "  --silent CMD          take requests for CMD and never reply them\n"
        "  --fill CMD            answer CMD with 128 non-zero bytes and no zero byte:\n"
        "                        the digits 0123456789 over and over\n"
        "  --move-result         write each answer text into a 128-byte block of the\n"
        "                        stand-in's own and put that block's address into\n"
        "                        ResultText, leaving the tool's buffer as it came\n"
        "                        (the block is freed at the next request and at the end)\n"
        "  --vanish-after N      withdraw \"HoraluxCtrl\" after replying N requests\n"
        "                        and keep running (requests already queued are still\n"
        "                        answered)\n"
        "  --requests FILE       append one line per request, before answering it:\n"
        "                        code= kind= argument= ln_type= mn_length=\n"
        "                        result_number= result_status= text_zero= size= bytes=\n"
        "                        (text_zero: zero bytes among the 128 of ResultText,\n"
        "                        \"none\" for a null ResultText; size: the record's size\n"
        "                        in this build; bytes: the record in hex as received)\n"
        "  --ready FILE          write \"ready pid=PID\" to FILE once set up (once\n"
        "                        \"HoraluxCtrl\" is published, unless --no-control)\n"
        "  --no-control          do not publish \"HoraluxCtrl\"\n"
        "  --log                 post a notice (level 15, module \"Control\") to\n"
        "                        \"MurmelIn\", when it exists, for every answered request\n"
        "\n"
        "Log side:\n"
        "  --post FILE           post one record per line of FILE (\"-\": standard\n"
        "                        input); a line is LEVEL<TAB>MODULE<TAB>TEXT, TEXT being\n"
        "                        the rest of the line; empty lines are skipped. A MODULE\n"
        "                        over 19 or a TEXT over 99 characters fills its whole\n"
        "                        field with no zero byte\n"
        "  --escapes             decode \\n \\t \\r \\\\ \\xHH in MODULE and TEXT of --post\n"
        "  --length N            give the posted records mn_Length N, from 0 to 65535\n"
        "                        (default: the record's size)\n"
        "  --flood N             post N records: module \"Flood\", text \"record I of N\"\n"
        "                        (I from 1), levels 5, 10, 15, 5, ... from the first\n"
        "  --batch               put all records inside one Forbid before taking any\n"
        "                        reply; otherwise records are put one by one with at\n"
        "                        most 32 awaiting their reply\n"
        "  --break               once the records are put, signal Ctrl-C to the task\n"
        "                        that owns \"MurmelIn\"\n"
        "  --wait-viewer SECONDS wait that long for \"MurmelIn\" (default 10), then\n"
        "                        give up with exit status 1\n"
        "  --exit-when-done      end once every posted record is back (status 0, or 1\n"
        "                        when the viewer went away with records unreplied)\n"
        "  When posting is done it prints \"posted=N replied=N\" on standard output.\n"
        "\n"
        "  -h, --help            show this help and exit\n"
        "\n"
        "Built-in answers (status 0 for each; any other code: status 255, no text):\n",
        gProgram);
    PrintDefaultAnswers();
    std::printf(
        "\n"
        "Exit status: 0 when stopped by SIGINT or SIGTERM or done, 1 on a failure\n"
        "(no hosted machine, no viewer in time, records not replied), 2 on a bad\n"
        "command line.\n");
}

}  // namespace standin
