// Log side of the stand-in: finds the viewer's public port and puts
// LogRecords there, each an allocation of its own in the shared segment,
// and takes every record back at its reply port before freeing it.
#include "standin.h"

#include <proto/dos.h>
#include <proto/exec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Records put but not yet back, without --batch. Bounds the memory of a
// long flood and still lets the viewer find several queued at a wake-up.
inline constexpr ULONG kPostWindow = 32;
// Notices of the control side that may wait at the viewer; more are dropped.
inline constexpr ULONG kNoticeWindow = 64;
// How long replies may still come after the viewer's port has gone: a
// viewer drains its port once more around withdrawing it.
inline constexpr auto kViewerGoneGrace = 1s;
// How long shutting down waits for records the viewer has taken.
inline constexpr auto kShutdownBound = 2s;

// Written into SenderPrivate: the record's number and a mark of this tool.
inline constexpr ULONG kSenderMark = 0x53544e44;  // "STND"

enum class Phase { Idle, WaitingForViewer, Posting, AwaitingReplies, Done };

const Options* gOptions = nullptr;
std::vector<PostLine> PostLines;
MsgPort* RecordReplyPort = nullptr;
MsgPort* NoticeReplyPort = nullptr;
MsgPort* Viewer = nullptr;  // the port the records went to; only compared
Phase CurrentPhase = Phase::Idle;
Clock::time_point ViewerDeadline;
std::optional<Clock::time_point> ViewerGoneSince;
bool ViewerLost = false;
bool Reported = false;
ULONG TotalRecords = 0;
ULONG NextRecord = 0;  // index of the next record to make
ULONG PostedCount = 0;
ULONG RepliedCount = 0;
ULONG RecordsOut = 0;  // put and not back
ULONG NoticesOut = 0;

// Copies up to the field's size; a text that fills the field has no zero
// byte in it, a shorter one keeps the cleared bytes after it.
void FillField(char* field, std::size_t size, std::string_view text) {
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

LogRecord* MakeRecord(MsgPort* replyPort, ULONG number, LONG level, std::string_view module,
                      std::string_view text) {
    auto* record =
        static_cast<LogRecord*>(AllocMem(sizeof(LogRecord), MEMF_PUBLIC | MEMF_CLEAR));
    if (record == nullptr) return nullptr;
    record->Msg.mn_Node.ln_Type = NT_MESSAGE;
    record->Msg.mn_ReplyPort = replyPort;
    record->Msg.mn_Length = gOptions->recordLength.value_or(UWORD{sizeof(LogRecord)});
    std::memcpy(record->SenderPrivate, &number, sizeof number);
    std::memcpy(record->SenderPrivate + sizeof number, &kSenderMark, sizeof kSenderMark);
    record->LogLevel = level;
    FillField(record->ModuleName, LOG_MODULE_NAME_SIZE, module);
    FillField(record->LogText, LOG_TEXT_SIZE, text);
    return record;
}

void FreeRecord(Message* message) { FreeMem(message, sizeof(LogRecord)); }

constexpr LONG FloodLevel(ULONG index) {
    constexpr LONG levels[] = {5, 10, 15};
    return levels[index % 3];
}

LogRecord* MakeNextRecord() {
    const ULONG index = NextRecord;
    if (gOptions->floodCount) {
        const std::string text =
            "record " + std::to_string(index + 1) + " of " + std::to_string(TotalRecords);
        return MakeRecord(RecordReplyPort, index + 1, FloodLevel(index), "Flood", text);
    }
    const PostLine& line = PostLines[index];
    return MakeRecord(RecordReplyPort, index + 1, line.level, line.module, line.text);
}

// Puts the records on the viewer's port, all inside one Forbid, so that
// the port cannot go between finding it and putting them. False (nothing
// put) when the viewer is not there, or is another one than before.
bool PutRecords(std::span<LogRecord* const> records) {
    Forbid();
    MsgPort* port = FindPort(LOG_PORT_NAME);
    const bool found = port != nullptr && (Viewer == nullptr || port == Viewer);
    if (found)
        for (LogRecord* record : records) PutMsg(port, &record->Msg);
    Permit();
    if (found) Viewer = port;
    return found;
}

bool ViewerPresent() {
    Forbid();
    MsgPort* port = FindPort(LOG_PORT_NAME);
    Permit();
    return port != nullptr && (Viewer == nullptr || port == Viewer);
}

ULONG CollectReplies(MsgPort* port, ULONG& outstanding) {
    ULONG collected = 0;
    if (port == nullptr) return 0;
    while (Message* message = GetMsg(port)) {
        FreeRecord(message);
        --outstanding;
        ++collected;
    }
    return collected;
}

// True once the viewer's port has been gone for the grace time.
bool GaveUpOnViewer() {
    if (ViewerPresent()) {
        ViewerGoneSince.reset();
        return false;
    }
    const auto now = Clock::now();
    if (!ViewerGoneSince) ViewerGoneSince = now;
    return now - *ViewerGoneSince >= kViewerGoneGrace;
}

// With --batch: every record made first, then all put in one Forbid.
bool PostBatch() {
    std::vector<LogRecord*> records;
    records.reserve(TotalRecords);
    for (; NextRecord < TotalRecords; ++NextRecord) {
        LogRecord* record = MakeNextRecord();
        if (record == nullptr) {
            std::fprintf(stderr, "horalux-standin: no memory for %lu records at once\n",
                         static_cast<unsigned long>(TotalRecords));
            for (LogRecord* made : records) FreeRecord(&made->Msg);
            return false;
        }
        records.push_back(record);
    }
    if (!PutRecords(records)) {
        for (LogRecord* made : records) FreeRecord(&made->Msg);
        ViewerLost = true;
        return true;
    }
    PostedCount = RecordsOut = TotalRecords;
    return true;
}

// Without --batch: puts records one by one while fewer than the window are
// out. False when a record cannot be had and none is out to wait for.
bool PostWindow() {
    while (NextRecord < TotalRecords && RecordsOut < kPostWindow) {
        LogRecord* record = MakeNextRecord();
        if (record == nullptr) {
            if (RecordsOut > 0) return true;  // memory comes back with the replies
            std::fprintf(stderr, "horalux-standin: no memory for a log record\n");
            return false;
        }
        LogRecord* const one[] = {record};
        if (!PutRecords(one)) {
            FreeRecord(&record->Msg);
            ViewerLost = true;
            return true;
        }
        ++NextRecord;
        ++PostedCount;
        ++RecordsOut;
    }
    return true;
}

// Ctrl-C to the task that owns the viewer's port, as the AmigaDOS break does.
void BreakViewer() {
    Forbid();
    MsgPort* port = FindPort(LOG_PORT_NAME);
    Task* owner = port != nullptr ? port->mp_SigTask : nullptr;
    if (owner != nullptr) Signal(owner, SIGBREAKF_CTRL_C);
    Permit();
    if (owner == nullptr)
        std::fprintf(stderr, "horalux-standin: no viewer to break: \"%s\" is gone\n",
                     LOG_PORT_NAME);
}

void ReportPosting() {
    if (Reported) return;
    Reported = true;
    std::printf("posted=%lu replied=%lu\n", static_cast<unsigned long>(PostedCount),
                static_cast<unsigned long>(RepliedCount));
    std::fflush(stdout);
    if (RepliedCount < PostedCount)
        std::fprintf(stderr, "horalux-standin: records not replied: %lu\n",
                     static_cast<unsigned long>(PostedCount - RepliedCount));
}

// Takes this tool's records that still wait on the viewer's port off it
// again, so that none is left there when they are freed.
void ReclaimQueuedRecords() {
    std::vector<Message*> reclaimed;
    Forbid();
    if (MsgPort* port = FindPort(LOG_PORT_NAME)) {
        Node* node = port->mp_MsgList.lh_Head;
        while (node->ln_Succ != nullptr) {
            Node* next = node->ln_Succ;
            auto* message = reinterpret_cast<Message*>(node);
            if (message->mn_ReplyPort != nullptr &&
                (message->mn_ReplyPort == RecordReplyPort ||
                 message->mn_ReplyPort == NoticeReplyPort)) {
                Remove(node);
                reclaimed.push_back(message);
            }
            node = next;
        }
    }
    Permit();
    for (Message* message : reclaimed) {
        --(message->mn_ReplyPort == RecordReplyPort ? RecordsOut : NoticesOut);
        FreeRecord(message);
    }
}

void DeleteReplyPort(MsgPort*& port, ULONG outstanding) {
    if (port == nullptr) return;
    // A port that a record may still be replied to stays: the viewer would
    // write into freed memory otherwise.
    if (outstanding == 0) DeleteMsgPort(port);
    port = nullptr;
}

}  // namespace

bool OpenLogSide(const Options& options, std::vector<PostLine> lines, std::string& error) {
    gOptions = &options;
    PostLines = std::move(lines);
    if (options.logNotices && (NoticeReplyPort = CreateMsgPort()) == nullptr) {
        error = "no memory or signal for the notices' reply port";
        return false;
    }
    if (!options.postPath && !options.floodCount) return true;
    if ((RecordReplyPort = CreateMsgPort()) == nullptr) {
        error = "no memory or signal for the records' reply port";
        return false;
    }
    TotalRecords = options.floodCount ? *options.floodCount : static_cast<ULONG>(PostLines.size());
    ViewerDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(options.waitViewerSeconds));
    CurrentPhase = Phase::WaitingForViewer;
    return true;
}

ULONG LogSignals() {
    ULONG signals = 0;
    if (RecordReplyPort != nullptr) signals |= 1UL << RecordReplyPort->mp_SigBit;
    if (NoticeReplyPort != nullptr) signals |= 1UL << NoticeReplyPort->mp_SigBit;
    return signals;
}

bool LogSideNeedsPolling() {
    return CurrentPhase == Phase::WaitingForViewer ||
           ((CurrentPhase == Phase::Posting || CurrentPhase == Phase::AwaitingReplies) &&
            RecordsOut > 0);
}

bool StepLogSide(int& exitStatus) {
    CollectReplies(NoticeReplyPort, NoticesOut);
    const ULONG replied = CollectReplies(RecordReplyPort, RecordsOut);
    RepliedCount += replied;

    if (CurrentPhase == Phase::WaitingForViewer) {
        if (!ViewerPresent()) {
            if (Clock::now() < ViewerDeadline) return true;
            std::fprintf(stderr,
                         "horalux-standin: no viewer: \"%s\" did not appear within %g seconds\n",
                         LOG_PORT_NAME, gOptions->waitViewerSeconds);
            exitStatus = kExitFailure;
            return false;
        }
        CurrentPhase = Phase::Posting;
    }
    if (CurrentPhase == Phase::Posting) {
        if (!(gOptions->batch ? PostBatch() : PostWindow())) {
            exitStatus = kExitFailure;
            return false;
        }
        // A full window with no reply coming: the viewer may have gone.
        if (!ViewerLost && replied == 0 && RecordsOut == kPostWindow && GaveUpOnViewer())
            ViewerLost = true;
        if (NextRecord < TotalRecords && !ViewerLost) return true;
        if (gOptions->breakViewer && !ViewerLost) BreakViewer();
        CurrentPhase = Phase::AwaitingReplies;
    }
    if (CurrentPhase == Phase::AwaitingReplies) {
        if (RecordsOut > 0 && (replied > 0 || !GaveUpOnViewer())) return true;
        ReportPosting();
        CurrentPhase = Phase::Done;
        if (gOptions->exitWhenDone) {
            exitStatus = RepliedCount == PostedCount && PostedCount == TotalRecords ? kExitOk
                                                                                : kExitFailure;
            return false;
        }
    }
    return true;
}

void PostControlNotice(std::string_view text) {
    if (NoticeReplyPort == nullptr) return;
    CollectReplies(NoticeReplyPort, NoticesOut);
    if (NoticesOut >= kNoticeWindow) return;
    // Cut to leave the text's zero byte: notices are well-formed records.
    LogRecord* record = MakeRecord(NoticeReplyPort, 0, 15, "Control",
                                   text.substr(0, std::min<std::size_t>(text.size(), LOG_TEXT_SIZE - 1)));
    if (record == nullptr) return;
    Forbid();
    MsgPort* port = FindPort(LOG_PORT_NAME);
    if (port != nullptr) PutMsg(port, &record->Msg);
    Permit();
    if (port != nullptr)
        ++NoticesOut;
    else
        FreeRecord(&record->Msg);
}

void CloseLogSide() {
    ReclaimQueuedRecords();
    const auto deadline = Clock::now() + kShutdownBound;
    while (RecordsOut + NoticesOut > 0 && Clock::now() < deadline && ViewerPresent()) {
        RepliedCount += CollectReplies(RecordReplyPort, RecordsOut);
        CollectReplies(NoticeReplyPort, NoticesOut);
        std::this_thread::sleep_for(1ms);
    }
    RepliedCount += CollectReplies(RecordReplyPort, RecordsOut);
    CollectReplies(NoticeReplyPort, NoticesOut);
    if (CurrentPhase == Phase::Posting || CurrentPhase == Phase::AwaitingReplies) ReportPosting();
    DeleteReplyPort(RecordReplyPort, RecordsOut);
    DeleteReplyPort(NoticeReplyPort, NoticesOut);
    CurrentPhase = Phase::Idle;
}

}  // namespace standin
