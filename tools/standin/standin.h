// horalux-standin: a host tool that plays the time daemon's part on the
// hosted machine. Its control side answers requests on the daemon's port;
// its log side posts log records to the viewer's port.
#pragma once
#include <control/commands.h>
#include <control/controlrequest.h>
#include <exec/types.h>
#include <logviewer/logrecord.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // set-up failed, no viewer, records lost
inline constexpr int kExitUsage = 2;    // bad command line

// What the command line asks for one command code; unset parts keep the
// built-in answer.
struct AnswerOverride {
    LONG code = 0;
    std::optional<std::string> text;
    std::optional<LONG> number;
    std::optional<LONG> status;
    bool silent = false;  // take the request, never reply it
    bool fill = false;    // 128 non-zero bytes, no zero byte
};

// One record of --post: level, module and text as read from the line.
struct PostLine {
    LONG level = 0;
    std::string module;
    std::string text;
};

struct Options {
    std::vector<AnswerOverride> overrides;
    std::optional<ULONG> vanishAfter;
    std::string requestsPath;
    std::string readyPath;
    std::optional<std::string> postPath;
    std::optional<ULONG> floodCount;
    std::optional<UWORD> recordLength;  // mn_Length of the posted records
    bool batch = false;
    bool breakViewer = false;
    bool noControl = false;
    bool exitWhenDone = false;
    bool logNotices = false;
    bool moveResult = false;  // answer into a buffer of its own, not the tool's
    bool escapes = false;
    double waitViewerSeconds = 10.0;
};

// ---- options.cpp ----

enum class ParseOutcome { Run, Help, UsageError };

// Parses the command line with getopt_long. On UsageError a message has
// been written to standard error.
ParseOutcome ParseOptions(int argc, char** argv, Options& options);
void PrintHelp();

// Reads and checks a --post file ("-" for standard input). Empty lines are
// skipped. On failure returns false and sets `error`.
bool ReadPostLines(const std::string& path, bool escapes, std::vector<PostLine>& lines,
                   std::string& error);

// ---- answers.cpp ----

// The answer that goes into one request.
struct Answer {
    bool silent = false;
    bool fill = false;
    std::string text;
    LONG number = 0;
    LONG status = 0;
};

// Command code of a switch name (any case) or of a decimal code; nullopt
// when `word` is neither a sendable command's name nor a number.
std::optional<LONG> ParseCommandWord(std::string_view word);
// Switch name of a code, or nullptr when the table has no such command.
const char* CommandName(LONG code);
// The answer for `code`: the built-in one with the overrides applied.
Answer AnswerFor(LONG code, const std::vector<AnswerOverride>& overrides);
// Help lines listing the built-in answers.
void PrintDefaultAnswers();

// ---- control.cpp ----

// Creates and publishes the daemon's port and opens the requests log.
bool OpenControlSide(const Options& options, std::string& error);
// The signal of the control port, 0 when there is none.
ULONG ControlSignal();
// Takes every queued request and answers it.
void ServeControlRequests();
// Withdraws the port, answers what is still queued, deletes the port.
void CloseControlSide();

// ---- posting.cpp ----

bool OpenLogSide(const Options& options, std::vector<PostLine> lines, std::string& error);
// Signals of the log side's reply ports.
ULONG LogSignals();
// True while the log side needs to look around without being signalled:
// while waiting for the viewer or for replies from a viewer that may go.
bool LogSideNeedsPolling();
// Advances posting: takes back replied records, looks for the viewer,
// puts records. Returns false once the tool should end; `exitStatus` then
// holds the status to end with.
bool StepLogSide(int& exitStatus);
// Posts one notice of the control side (level 15, module "Control") when
// the viewer is there.
void PostControlNotice(std::string_view text);
// Takes back what the viewer still holds, within a bound, and frees it.
void CloseLogSide();

}  // namespace standin
