// Log side of the stand-in: finds the viewer's public port and puts
// LogRecords there, each an allocation of its own in the shared segment,
// and takes every record back at its reply port before freeing it. Posting
// is one pass: wait for the viewer, put the records (all at once, or a
// window at a time), break the viewer if asked, take the rest back, report.
#include "standin.h"

#include <dos/dos.h>
#include <proto/exec.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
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
// How long closing waits for records the viewer has taken.
inline constexpr auto kShutdownBound = 2s;
// How often the tool looks around while it waits with nothing to wake it:
// for the viewer to appear, or for replies from a viewer that may die.
inline constexpr auto kTickInterval = 10ms;

// Written into SenderPrivate: the record's number and a mark of this tool.
inline constexpr ULONG kSenderMark = 0x53544e44;  // "STND"

const Options* gOptions = nullptr;
std::vector<PostLine> PostLines;
MsgPort* RecordReplyPort = nullptr;
MsgPort* NoticeReplyPort = nullptr;
MsgPort* Viewer = nullptr;  // the port the records went to; only compared
BYTE TickBit = -1;
bool ViewerFound = false;
bool Reported = false;
ULONG TotalRecords = 0;
ULONG PostedCount = 0;
ULONG RepliedCount = 0;
ULONG RecordsOut = 0;  // put and not back
ULONG NoticesOut = 0;

// While it runs, a thread signals the task at kTickInterval, so that the
// waits still sleep in Wait and wake at once on a reply. Signal only sets
// bits on the task and wakes it, so a second thread may call it. Its end
// wakes the thread at once, so that the tool does not linger for a tick.
// The thread may not be had (a limit on the process's memory leaves no
// room for its stack): then Ticks() is false and Failure() says why.
class Ticker {
public:
    Ticker() {
        try {
            thread_ = std::thread([this, task = FindTask(nullptr)] { Run(task); });
        } catch (const std::system_error& error) {
            failure_ = error.code().message();
        }
    }
    ~Ticker() {
        if (!Ticks()) return;
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_one();
        thread_.join();
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    bool Ticks() const { return thread_.joinable(); }
    const std::string& Failure() const { return failure_; }

private:
    void Run(Task* task) {
        std::unique_lock lock(mutex_);
        while (!stopped_.wait_for(lock, kTickInterval, [this] { return stop_; })) Signal(task, 1UL << TickBit);
    }

    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::string failure_;
    std::thread thread_;
};

// Copies up to the field's size; a text that fills the field has no zero
// byte in it, a shorter one keeps the cleared bytes after it.
void FillField(char* field, std::size_t size, std::string_view text) {
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

LogRecord* MakeRecord(MsgPort* replyPort, ULONG number, LONG level, std::string_view module,
                      std::string_view text) {
    auto* record = static_cast<LogRecord*>(AllocMem(sizeof(LogRecord), MEMF_PUBLIC | MEMF_CLEAR));
    if (record == nullptr) return nullptr;
    record->Msg.mn_Node.ln_Type = NT_MESSAGE;
    record->Msg.mn_ReplyPort = replyPort;
    record->Msg.mn_Length = gOptions->length.value_or(UWORD{sizeof(LogRecord)});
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

// "record I of N" in `text`, written without the C library's formatting:
// a flood makes its records as fast as it can.
std::string_view FloodText(char (&text)[LOG_TEXT_SIZE], ULONG number) {
    constexpr std::string_view kRecord = "record ", kOf = " of ";
    static_assert(kRecord.size() + kOf.size() + 2 * std::numeric_limits<ULONG>::digits10 + 2 <= LOG_TEXT_SIZE);
    char* const limit = text + LOG_TEXT_SIZE;
    char* end = std::copy(kRecord.begin(), kRecord.end(), text);
    end = std::to_chars(end, limit, number).ptr;
    end = std::copy(kOf.begin(), kOf.end(), end);
    end = std::to_chars(end, limit, TotalRecords).ptr;
    return std::string_view(text, static_cast<std::size_t>(end - text));
}

LogRecord* MakeRecordNumber(ULONG index) {
    if (gOptions->floodCount) {
        char text[LOG_TEXT_SIZE];
        return MakeRecord(RecordReplyPort, index + 1, FloodLevel(index), "Flood", FloodText(text, index + 1));
    }
    const PostLine& line = PostLines[index];
    return MakeRecord(RecordReplyPort, index + 1, line.level, line.module, line.text);
}

// The viewer's port, when it is there and is the one the records went to.
MsgPort* FindViewer() {
    MsgPort* port = FindPort(LOG_PORT_NAME);
    return port != nullptr && (Viewer == nullptr || port == Viewer) ? port : nullptr;
}

bool ViewerPresent() {
    Forbid();
    const bool present = FindViewer() != nullptr;
    Permit();
    return present;
}

// Puts the records on the viewer's port, all inside one Forbid, so that
// the port cannot go between finding it and putting them. False (nothing
// put) when the viewer is not there, or is another one than before.
bool PutRecords(std::span<LogRecord* const> records) {
    Forbid();
    MsgPort* port = FindViewer();
    if (port != nullptr)
        for (LogRecord* record : records) PutMsg(port, &record->Msg);
    Permit();
    if (port == nullptr) return false;
    Viewer = port;
    PostedCount += static_cast<ULONG>(records.size());
    RecordsOut += static_cast<ULONG>(records.size());
    return true;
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

enum class Waited { Done, ViewerGone, Stopped, TimedOut };

// Takes replies back until at most `target` records are out. Ends early
// when the viewer's port has been gone for the grace time, when Ctrl-C
// arrives, or at `deadline`.
Waited AwaitReplies(ULONG target, Clock::time_point deadline = Clock::time_point::max()) {
    constexpr Clock::time_point kPresent = Clock::time_point::max();
    Clock::time_point goneSince = kPresent;  // when the viewer's port was first missed
    for (;;) {
        const ULONG replied = CollectReplies(RecordReplyPort, RecordsOut);
        RepliedCount += replied;
        if (RecordsOut <= target) return Waited::Done;
        // Only a wake-up without a reply looks for the viewer.
        if (replied == 0) {
            if (ViewerPresent()) {
                goneSince = kPresent;
            } else {
                if (goneSince == kPresent) goneSince = Clock::now();
                if (Clock::now() - goneSince >= kViewerGoneGrace) return Waited::ViewerGone;
            }
        }
        if (Clock::now() >= deadline) return Waited::TimedOut;
        const ULONG got = WaitForSignals((1UL << RecordReplyPort->mp_SigBit) | (1UL << TickBit));
        if ((got & SIGBREAKF_CTRL_C) != 0) return Waited::Stopped;
    }
}

// Waits up to --wait-viewer for the viewer's port. False, with the reason
// written, when it does not come; `stopped` tells a Ctrl-C apart.
bool AwaitViewer(bool& stopped) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(gOptions->waitViewerSeconds));
    while (!ViewerPresent()) {
        if (Clock::now() >= deadline) {
            std::fprintf(stderr,
                         "horalux-standin: no viewer: \"%s\" did not appear within %g seconds\n",
                         LOG_PORT_NAME, gOptions->waitViewerSeconds);
            return false;
        }
        if ((WaitForSignals(1UL << TickBit) & SIGBREAKF_CTRL_C) != 0) {
            stopped = true;
            return false;
        }
    }
    return true;
}

// With --batch: every record made first, then all put in one Forbid.
// False when they cannot all be had at once.
bool PostBatch() {
    std::vector<LogRecord*> records;
    records.reserve(TotalRecords);
    for (ULONG index = 0; index < TotalRecords; ++index) {
        LogRecord* record = MakeRecordNumber(index);
        if (record == nullptr) {
            std::fprintf(stderr, "horalux-standin: no memory for %lu records at once\n",
                         static_cast<unsigned long>(TotalRecords));
            for (LogRecord* made : records) FreeRecord(&made->Msg);
            return false;
        }
        records.push_back(record);
    }
    if (!PutRecords(records))
        for (LogRecord* made : records) FreeRecord(&made->Msg);
    return true;
}

// Without --batch: puts records one by one while fewer than the window are
// out, taking replies back between. False when a record cannot be had and
// none is out to wait for; `waited` tells how the last wait ended.
bool PostWindowed(Waited& waited) {
    for (ULONG index = 0; index < TotalRecords;) {
        if (RecordsOut == kPostWindow && (waited = AwaitReplies(kPostWindow - 1)) != Waited::Done)
            return true;
        LogRecord* record = MakeRecordNumber(index);
        if (record == nullptr) {
            if (RecordsOut == 0) {
                std::fprintf(stderr, "horalux-standin: no memory for a log record\n");
                return false;
            }
            // Memory comes back with the replies.
            if ((waited = AwaitReplies(RecordsOut - 1)) != Waited::Done) return true;
            continue;
        }
        LogRecord* const one[] = {record};
        if (!PutRecords(one)) {
            FreeRecord(&record->Msg);
            waited = Waited::ViewerGone;
            return true;
        }
        ++index;
    }
    return true;
}

// Ctrl-C to the task that owns the viewer's port, as the AmigaDOS break does.
void BreakViewer() {
    Forbid();
    MsgPort* port = FindViewer();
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
    // Replies that came since the last look count too.
    RepliedCount += CollectReplies(RecordReplyPort, RecordsOut);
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
            if (message->mn_ReplyPort != nullptr && (message->mn_ReplyPort == RecordReplyPort ||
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
    if (!Posting()) return true;
    if ((RecordReplyPort = CreateMsgPort()) == nullptr || (TickBit = AllocSignal(-1)) < 0) {
        error = "no memory or signal for the records' reply port";
        return false;
    }
    TotalRecords = options.floodCount ? *options.floodCount : static_cast<ULONG>(PostLines.size());
    return true;
}

bool Posting() { return gOptions->postPath || gOptions->floodCount; }

std::optional<int> RunPosting() {
    const Ticker ticking;
    if (!ticking.Ticks()) {
        std::fprintf(stderr, "horalux-standin: cannot start the posting thread: %s\n", ticking.Failure().c_str());
        return kExitFailure;
    }
    bool stopped = false;
    if (!AwaitViewer(stopped)) return stopped ? kExitOk : kExitFailure;
    ViewerFound = true;
    Waited waited = Waited::Done;
    if (gOptions->batch) {
        if (!PostBatch()) return kExitFailure;
    } else if (!PostWindowed(waited)) {
        return kExitFailure;
    }
    if (waited == Waited::Stopped) return kExitOk;
    const bool allPut = PostedCount == TotalRecords;
    if (gOptions->breakViewer && allPut) BreakViewer();
    if (waited != Waited::ViewerGone && AwaitReplies(0) == Waited::Stopped) return kExitOk;
    ReportPosting();
    if (!gOptions->exitWhenDone) return std::nullopt;
    return allPut && RepliedCount == PostedCount ? kExitOk : kExitFailure;
}

void PostControlNotice(std::string_view text) {
    if (NoticeReplyPort == nullptr) return;
    CollectReplies(NoticeReplyPort, NoticesOut);
    if (NoticesOut >= kNoticeWindow) return;
    // Cut to leave the text's zero byte: notices are well-formed records.
    LogRecord* record =
        MakeRecord(NoticeReplyPort, 0, 15, "Control",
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
    // Only a viewer still there can give back what it has taken.
    // Without its ticks the wait would notice neither the bound nor the
    // viewer's end: the records stay where they are, their port with them.
    if (RecordsOut > 0 && ViewerPresent()) {
        const Ticker ticking;
        if (ticking.Ticks()) AwaitReplies(0, Clock::now() + kShutdownBound);
    }
    CollectReplies(NoticeReplyPort, NoticesOut);
    if (ViewerFound) ReportPosting();
    DeleteReplyPort(RecordReplyPort, RecordsOut);
    DeleteReplyPort(NoticeReplyPort, NoticesOut);
    if (TickBit >= 0) FreeSignal(TickBit);
    TickBit = -1;
}

}  // namespace standin
