// horalux-standin: a host tool that plays the time daemon's part on the
// hosted machine. Its control side answers requests on the daemon's port;
// its log side posts log records to the viewer's port.
#pragma once
#include <control/commands.h>
#include <control/controlrequest.h>
#include <exec/types.h>
#include <logviewer/logrecord.h>

#include "answerwords.h"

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
    std::optional<UWORD> length;  // mn_Length of posted records
    bool batch = false;
    bool breakViewer = false;
    bool noControl = false;
    bool exitWhenDone = false;
    bool logNotices = false;
    bool escapes = false;
    bool moveResult = false;
    double waitViewerSeconds = 10.0;
};

// ---- options.cpp ----

enum class ParseOutcome { Run, Help, UsageError };

// Parses the command line against the option table. On UsageError a
// message has been written to standard error.
ParseOutcome ParseOptions(int argc, char** argv, Options& options);
// The usage, every option of the table and the built-in answers.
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

// Switch name of a code, or nullptr when the table has no such command.
const char* CommandName(LONG code);
// The answer for `code`: the built-in one with the overrides applied.
Answer AnswerFor(LONG code, const std::vector<AnswerOverride>& overrides);
// Help lines listing the built-in answers.
void PrintBuiltInAnswers();

// ---- host.cpp: what the host tells, for the answers that report on it ----

// Each fills text and number, or returns false when the host cannot tell.
// The clock's local date and time, "DD.MM.YYYY HH:MM:SS", and its seconds
// since 1978-01-01 00:00:00 local time.
bool ReadHostClock(Answer& answer);
// The time zone in force, "CET (UTC+01:00)", and its offset in minutes.
bool ReadHostZone(Answer& answer);
// The zone's last transition up to now, or its next one, as
// "Sun 25.10.2020 03:00:00 (CEST to CET)" in the time before it, and that
// time's seconds since 1978. False when the zone has none within fifty
// years.
bool ReadHostTransition(bool next, Answer& answer);
// The kernel's clock synchronisation: "Synchronized", 1, or
// "Not synchronized", 0.
bool ReadHostSyncStatus(Answer& answer);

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
// Whether --post or --flood asked for records.
bool Posting();
// Finds the viewer, posts every record and takes it back, and reports
// "posted=N replied=N". Returns the status to end with now, or nothing
// when the tool goes on serving until it is stopped.
std::optional<int> RunPosting();
// Posts one notice of the control side (level 15, module "Control") when
// the viewer is there.
void PostControlNotice(std::string_view text);
// Takes back what the viewer still holds, within a bound, and frees it;
// reports the posting if it was cut short.
void CloseLogSide();

// ---- main.cpp ----

// Waits for any of `signals` or Ctrl-C (SIGINT, SIGTERM), answering
// control requests meanwhile. Returns the signals that arrived.
ULONG WaitForSignals(ULONG signals);

}  // namespace standin
