// aros-standin: plays the time daemon's part on AROS for the end-to-end
// cases, with the options of the hosted horalux-standin that those cases
// use. Its control side owns the public port "HoraluxCtrl" and answers
// each request with the text, number and status its command line gives
// (the fixed answers otherwise), can withdraw the port after N replies,
// fill the whole answer buffer and leave requests unanswered. Its log side posts the records of a file to
// "MurmelIn" and takes them back. It runs until Ctrl-C, or with
// --exit-when-done until its records are back.
//
// Two options serve the scripts that run the cases, where AROS's Wait
// counts whole seconds: --await-port NAME and --await-file PATH return
// once the public port or the file exists. --count-ports prints how many
// public ports bear the daemon's and the viewer's names.
//
// For the hostile table it also misbehaves as a peer may: it puts stray
// messages on a requester's reply port before the reply (--stray), replies
// late (--late), writes garbage into every answer field (--garbage), and
// keeps the viewer's port full while it sends the viewer Ctrl-C (--refill,
// --break-after). At its end the control side reports the codes it
// answered and its strays, and the log side its records.
//
// Built for AROS alone: dos and exec calls, no C++ runtime library.
#include <tools/standin/answerwords.h>

#include <dos/dos.h>
#include <exec/execbase.h>
#include <exec/memory.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstring>

namespace {

using namespace standin;

constexpr int kMaxOverrides = 40;
constexpr ULONG kMaxRecords = 256;
// Requests answered, and strays put, as the control side reports them.
constexpr ULONG kMaxAnswered = 64;
constexpr ULONG kMaxStrays = 32;
// The level of the --refill records: written at the viewer's default.
constexpr LONG LEVEL_REFILL = 15;
// Poll steps of the waits, in dos ticks (1/50 s), and their bound.
constexpr LONG kPollTicks = 2;
constexpr LONG kAwaitTicks = 20 * TICKS_PER_SECOND;

struct Override {
    LONG code = 0;
    bool hasText = false;
    std::string_view text;
    std::optional<LONG> number;
    std::optional<LONG> status;
    bool silent = false;
    bool fill = false;     // 128 non-zero bytes, no zero byte
    bool stray = false;    // stray messages on the reply port first
    bool garbage = false;  // garbage in every answer field
    LONG lateSeconds = 0;  // hold the request this long before replying
};

struct Options {
    Override overrides[kMaxOverrides];
    int overrideCount = 0;
    std::optional<ULONG> vanishAfter;
    bool noControl = false;
    const char* postPath = nullptr;
    std::optional<UWORD> length;
    bool escapes = false;
    bool exitWhenDone = false;
    const char* awaitPort = nullptr;
    const char* awaitFile = nullptr;
    bool countPorts = false;
    ULONG refill = 0;      // records kept on the viewer's port
    ULONG breakAfter = 0;  // Ctrl-C to the viewer once this many are back
};

Options gOptions;
MsgPort* ControlPort = nullptr;
bool ControlPortPublic = false;
ULONG RepliedCount = 0;
MsgPort* RecordReplyPort = nullptr;
char* PostBuffer = nullptr;
LONG PostBufferSize = 0;

// Writes `text` and the texts after it as one line to the current output.
void Say(const char* text, const char* more = "", const char* last = "") {
    Printf("%s%s%s\n", text, more, last);
}

bool Refuse(const char* why, const char* word = "") {
    Say("aros-standin: ", why, word);
    return false;
}

Override* FindOverride(LONG code) {
    for (int i = 0; i < gOptions.overrideCount; ++i)
        if (gOptions.overrides[i].code == code) return &gOptions.overrides[i];
    return nullptr;
}

Override* OverrideFor(LONG code) {
    if (Override* found = FindOverride(code)) return found;
    if (gOptions.overrideCount == kMaxOverrides) return nullptr;
    Override* entry = &gOptions.overrides[gOptions.overrideCount++];
    entry->code = code;
    return entry;
}

// CMD=VALUE of --answer, --number and --status: the override of CMD, with
// the value in `value`; null after the refusal.
Override* AssignedOverride(const char* argument, std::string_view& value) {
    const auto assignment = SplitAssignment(argument);
    if (!assignment || !assignment->code) {
        Refuse("takes CMD=VALUE with a command name or code: ", argument);
        return nullptr;
    }
    value = assignment->value;
    Override* entry = OverrideFor(*assignment->code);
    if (entry == nullptr) Refuse("too many commands: ", argument);
    return entry;
}

bool ApplyAnswerText(const char* argument) {
    std::string_view text;
    Override* entry = AssignedOverride(argument, text);
    if (entry == nullptr) return false;
    if (text.size() >= CONTROL_RESULT_TEXT_SIZE) return Refuse("text over 127 characters: ", argument);
    entry->hasText = true;
    entry->text = text;
    return true;
}

bool ApplyAnswerValue(const char* argument, std::optional<LONG> Override::*field) {
    std::string_view value;
    Override* entry = AssignedOverride(argument, value);
    if (entry == nullptr) return false;
    const auto number = ParseLong(value);
    if (!number) return Refuse("not a 32-bit signed number: ", argument);
    entry->*field = *number;
    return true;
}

// CMD of --silent and --fill.
bool ApplyCommandOption(const char* argument, bool Override::*flag) {
    const auto code = ParseCommandWord(argument);
    if (!code) return Refuse("neither a command name nor a code: ", argument);
    Override* entry = OverrideFor(*code);
    if (entry == nullptr) return Refuse("too many commands: ", argument);
    entry->*flag = true;
    return true;
}

// A count of `low` to `high` into `field`. False after the refusal.
template <typename Field>
bool ApplyCount(const char* argument, long long low, long long high, Field& field) {
    const auto value = ParseDecimal(argument, low, high);
    if (!value) return Refuse("not a count in range: ", argument);
    field = static_cast<Field>(*value);
    return true;
}

// CMD=SECONDS of --late.
bool ApplyLate(const char* argument) {
    std::string_view value;
    Override* entry = AssignedOverride(argument, value);
    if (entry == nullptr) return false;
    const auto seconds = ParseDecimal(value, 1, 60);
    if (!seconds) return Refuse("not a delay of 1 to 60 seconds: ", argument);
    entry->lateSeconds = static_cast<LONG>(*seconds);
    return true;
}

// One option with its argument, if it takes one. False after the refusal.
bool ApplyOption(std::string_view name, const char* argument) {
    if (name == "--answer") return ApplyAnswerText(argument);
    if (name == "--number") return ApplyAnswerValue(argument, &Override::number);
    if (name == "--status") return ApplyAnswerValue(argument, &Override::status);
    if (name == "--silent") return ApplyCommandOption(argument, &Override::silent);
    if (name == "--fill") return ApplyCommandOption(argument, &Override::fill);
    if (name == "--stray") return ApplyCommandOption(argument, &Override::stray);
    if (name == "--garbage") return ApplyCommandOption(argument, &Override::garbage);
    if (name == "--late") return ApplyLate(argument);
    if (name == "--refill") return ApplyCount(argument, 1, kMaxRecords, gOptions.refill);
    if (name == "--break-after") return ApplyCount(argument, 1, 1000000, gOptions.breakAfter);
    if (name == "--vanish-after") {
        ULONG after = 0;
        if (!ApplyCount(argument, 1, 0xffffffffLL, after)) return false;
        gOptions.vanishAfter = after;
        return true;
    }
    if (name == "--length") return ApplyCount(argument, 0, 0xffff, gOptions.length);
    if (name == "--post") return gOptions.postPath = argument, true;
    if (name == "--await-port") return gOptions.awaitPort = argument, true;
    if (name == "--await-file") return gOptions.awaitFile = argument, true;
    return Refuse("unknown option ", name.data());
}

bool TakesArgument(std::string_view name) {
    for (std::string_view option : {"--answer", "--number", "--status", "--silent", "--fill", "--vanish-after",
                                    "--length", "--post", "--await-port", "--await-file", "--stray",
                                    "--garbage", "--late", "--refill", "--break-after"})
        if (name == option) return true;
    return false;
}

bool ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--no-control") {
            gOptions.noControl = true;
        } else if (name == "--escapes") {
            gOptions.escapes = true;
        } else if (name == "--exit-when-done") {
            gOptions.exitWhenDone = true;
        } else if (name == "--count-ports") {
            gOptions.countPorts = true;
        } else if (TakesArgument(name)) {
            if (i + 1 == argc) return Refuse("a value is missing after ", argv[i]);
            if (!ApplyOption(name, argv[++i])) return false;
        } else {
            return Refuse("unknown option ", argv[i]);
        }
    }
    if (gOptions.exitWhenDone && gOptions.postPath == nullptr && gOptions.refill == 0)
        return Refuse("--exit-when-done needs --post or --refill");
    if (gOptions.postPath != nullptr && gOptions.refill != 0)
        return Refuse("--post and --refill cannot be given together");
    if ((gOptions.breakAfter != 0) != (gOptions.refill != 0))
        return Refuse("--refill and --break-after go together");
    return true;
}

// Polls until `present` holds, within the bound.
template <typename Condition>
bool AwaitCondition(Condition present) {
    for (LONG waited = 0; !present(); waited += kPollTicks) {
        if (waited >= kAwaitTicks || (SetSignal(0, 0) & SIGBREAKF_CTRL_C) != 0) return false;
        Delay(kPollTicks);
    }
    return true;
}

bool PortExists(const char* name) {
    Forbid();
    const bool present = FindPort(name) != nullptr;
    Permit();
    return present;
}

// Public ports named `name`.
ULONG CountPublicPorts(const char* name) {
    ULONG count = 0;
    Forbid();
    for (Node* node = SysBase->PortList.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ)
        if (node->ln_Name != nullptr && std::strcmp(node->ln_Name, name) == 0) ++count;
    Permit();
    return count;
}

bool FileExists(const char* path) {
    const BPTR lock = Lock(path, SHARED_LOCK);
    if (lock == 0) return false;
    UnLock(lock);
    return true;
}

// ---- Control side ----

// Garbage for every answer field: a text with no zero byte, the most
// negative number, a status that is not the failure's, and an address in
// ResultText that points nowhere (the requester reads the buffer it made).
constexpr LONG kGarbageNumber = -2147483647 - 1;
constexpr LONG kGarbageStatus = -1;
constexpr IPTR kGarbageAddress = 0xdeadbeef;

void WriteAnswer(ControlRequest& request, const Override* entry) {
    const FixedAnswer* fixed = FindFixedAnswer(request.CommandCode);
    std::string_view text = fixed != nullptr ? fixed->text : std::string_view();
    LONG number = fixed != nullptr ? fixed->number : 0;
    LONG status = fixed != nullptr ? 0 : CONTROL_STATUS_FAILED;
    if (entry != nullptr) {
        if (entry->hasText) text = entry->text;
        if (entry->number) number = *entry->number;
        if (entry->status) status = *entry->status;
    }
    // Nothing is written through a missing buffer, nothing beyond its 128
    // bytes.
    if (char* buffer = request.ResultText; buffer != nullptr) {
        if (entry != nullptr && entry->fill) {
            for (ULONG i = 0; i < CONTROL_RESULT_TEXT_SIZE; ++i) buffer[i] = static_cast<char>('0' + i % 10);
        } else {
            std::memcpy(buffer, text.data(), text.size());
            buffer[text.size()] = '\0';
        }
    }
    request.ResultNumber = number;
    request.ResultStatus = status;
    if (entry != nullptr && entry->garbage) {
        if (char* buffer = request.ResultText; buffer != nullptr)
            for (ULONG i = 0; i < CONTROL_RESULT_TEXT_SIZE; ++i) buffer[i] = static_cast<char>(0x80 | i);
        request.ResultNumber = kGarbageNumber;
        request.ResultStatus = kGarbageStatus;
        request.ResultText = reinterpret_cast<char*>(kGarbageAddress);
    }
}

LONG Answered[kMaxAnswered];
ULONG AnsweredCount = 0;

// Strays: two for each request of a --stray command, one that names the
// stand-in's stray port and one with no reply port. Only the first may
// come back; the second must be left as it was put.
MsgPort* StrayPort = nullptr;
Message* Strays[kMaxStrays];
ULONG StrayCount = 0;

void PutStrays(MsgPort* replyPort) {
    if (StrayPort == nullptr) StrayPort = CreateMsgPort();
    for (int i = 0; i < 2 && StrayPort != nullptr && StrayCount < kMaxStrays; ++i) {
        auto* stray = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_PUBLIC | MEMF_CLEAR));
        if (stray == nullptr) return;
        stray->mn_Node.ln_Type = NT_MESSAGE;
        stray->mn_Length = sizeof(Message);
        stray->mn_ReplyPort = i == 0 ? StrayPort : nullptr;
        Strays[StrayCount++] = stray;
        PutMsg(replyPort, stray);
    }
}

// "requests=CODE ..." and, with strays, "strays=N back=N untouched=N":
// back are those returned to the stray port, untouched those without a
// reply port that are still as they were put. A stray that is not back,
// and every one without a reply port, is kept, since the requester may
// still hold it.
void ReportControlSide() {
    Printf("requests=");
    for (ULONG i = 0; i < AnsweredCount; ++i) Printf(i == 0 ? "%ld" : " %ld", Answered[i]);
    Printf("\n");
    if (StrayCount == 0) return;
    ULONG untouched = 0;
    for (ULONG i = 0; i < StrayCount; ++i)
        if (Strays[i]->mn_ReplyPort == nullptr && Strays[i]->mn_Node.ln_Type == NT_MESSAGE) ++untouched;
    ULONG back = 0;
    for (LONG waited = 0; waited < TICKS_PER_SECOND; waited += kPollTicks) {
        while (Message* stray = GetMsg(StrayPort)) {
            ++back;
            FreeMem(stray, sizeof(Message));
        }
        if (2 * back >= StrayCount) break;
        Delay(kPollTicks);
    }
    Printf("strays=%lu back=%lu untouched=%lu\n", StrayCount, back, untouched);
    if (2 * back >= StrayCount) DeleteMsgPort(StrayPort);
}

void WithdrawControlPort() {
    if (!ControlPortPublic) return;
    RemPort(ControlPort);
    ControlPortPublic = false;
}

void ServeControlRequests() {
    while (Message* message = GetMsg(ControlPort)) {
        auto& request = *reinterpret_cast<ControlRequest*>(message);
        const Override* entry = FindOverride(request.CommandCode);
        if (entry != nullptr && entry->silent) continue;  // kept, never replied
        if (entry != nullptr && entry->stray) PutStrays(message->mn_ReplyPort);
        if (AnsweredCount < kMaxAnswered) Answered[AnsweredCount++] = request.CommandCode;
        WriteAnswer(request, entry);
        // The port goes before the last reply: a sender woken by that
        // reply must already find it gone. A late reply holds the request
        // with the port already withdrawn.
        ++RepliedCount;
        if (gOptions.vanishAfter && RepliedCount == *gOptions.vanishAfter) WithdrawControlPort();
        if (entry != nullptr && entry->lateSeconds > 0) Delay(entry->lateSeconds * TICKS_PER_SECOND);
        ReplyMsg(message);
    }
}

bool OpenControlSide() {
    if (gOptions.noControl) return true;
    ControlPort = CreateMsgPort();
    if (ControlPort == nullptr) return Refuse("no control port");
    ControlPort->mp_Node.ln_Name = const_cast<STRPTR>(CONTROL_PORT_NAME);
    ControlPort->mp_Node.ln_Pri = 0;
    AddPort(ControlPort);
    ControlPortPublic = true;
    return true;
}

ULONG ControlSignal() { return ControlPort != nullptr ? 1UL << ControlPort->mp_SigBit : 0; }

void CloseControlSide() {
    if (ControlPort == nullptr) return;
    WithdrawControlPort();
    ServeControlRequests();
    DeleteMsgPort(ControlPort);
    ControlPort = nullptr;
    ReportControlSide();
}

// Waits for any of `signals` or Ctrl-C, answering requests meanwhile.
ULONG WaitForSignals(ULONG signals) {
    const ULONG got = Wait(signals | ControlSignal() | SIGBREAKF_CTRL_C);
    if ((got & ControlSignal()) != 0) ServeControlRequests();
    return got;
}

// ---- Log side ----

bool ReadPostFile() {
    const BPTR file = Open(gOptions.postPath, MODE_OLDFILE);
    if (file == 0) return Refuse("cannot open ", gOptions.postPath);
    Seek(file, 0, OFFSET_END);
    const LONG size = Seek(file, 0, OFFSET_BEGINNING);
    bool read = false;
    if (size >= 0 && (PostBuffer = static_cast<char*>(AllocVec(size + 1, MEMF_ANY))) != nullptr) {
        PostBufferSize = size;
        read = Read(file, PostBuffer, size) == size;
    }
    Close(file);
    return read || Refuse("cannot read ", gOptions.postPath);
}

// Copies up to the field's size; a text that fills the field has no zero
// byte in it, a shorter one keeps the cleared bytes after it.
void FillField(char* field, std::size_t size, std::string_view text) {
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

// The fields of one line, with the escapes decoded in the line itself.
bool TakePostLine(char* line, std::size_t size, PostFields& fields) {
    if (SplitPostLine(std::string_view(line, size), fields) != PostLineFault::None) return false;
    if (!gOptions.escapes) return true;
    char* module = line + (fields.module.data() - line);
    char* text = line + (fields.text.data() - line);
    const auto moduleSize = DecodeEscapes(module, fields.module.size());
    const auto textSize = DecodeEscapes(text, fields.text.size());
    if (!moduleSize || !textSize) return false;
    fields.module = std::string_view(module, *moduleSize);
    fields.text = std::string_view(text, *textSize);
    return true;
}

bool OpenLogSide() {
    RecordReplyPort = CreateMsgPort();
    return RecordReplyPort != nullptr || Refuse("no reply port for the records");
}

LogRecord* MakeRecord(const PostFields& fields) {
    auto* record = static_cast<LogRecord*>(AllocMem(sizeof(LogRecord), MEMF_PUBLIC | MEMF_CLEAR));
    if (record == nullptr) return nullptr;
    record->Msg.mn_Node.ln_Type = NT_MESSAGE;
    record->Msg.mn_ReplyPort = RecordReplyPort;
    record->Msg.mn_Length = gOptions.length ? *gOptions.length : UWORD{sizeof(LogRecord)};
    record->LogLevel = fields.level;
    FillField(record->ModuleName, LOG_MODULE_NAME_SIZE, fields.module);
    FillField(record->LogText, LOG_TEXT_SIZE, fields.text);
    return record;
}

LogRecord* Records[kMaxRecords];
ULONG RecordCount = 0;
ULONG RecordsOut = 0;  // put and not yet back

// One record per line of the post file. False when a line is not a record
// or memory runs out; what was made is freed by Cleanup.
bool MakeRecords() {
    for (char *line = PostBuffer, *end = PostBuffer + PostBufferSize; line < end;) {
        char* lineEnd = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (lineEnd == nullptr) lineEnd = end;
        PostFields fields;
        if (lineEnd != line) {
            if (RecordCount == kMaxRecords) return Refuse("more than 256 records in ", gOptions.postPath);
            if (!TakePostLine(line, static_cast<std::size_t>(lineEnd - line), fields))
                return Refuse("not a record line in ", gOptions.postPath);
            if ((Records[RecordCount] = MakeRecord(fields)) == nullptr) return Refuse("no memory for a record");
            ++RecordCount;
        }
        line = lineEnd + 1;
    }
    return true;
}

// Puts the records on the viewer's port, all inside one Forbid so that the
// port cannot go in between, and takes them all back. False when the
// viewer does not come or Ctrl-C ends the wait.
bool PostRecords() {
    if (!AwaitCondition([] { return PortExists(LOG_PORT_NAME); }))
        return Refuse("no viewer: ", LOG_PORT_NAME);
    Forbid();
    MsgPort* viewer = FindPort(LOG_PORT_NAME);
    if (viewer != nullptr)
        for (ULONG i = 0; i < RecordCount; ++i) PutMsg(viewer, &Records[i]->Msg);
    Permit();
    if (viewer == nullptr) return Refuse("no viewer: ", LOG_PORT_NAME);
    RecordsOut = RecordCount;
    while (RecordsOut > 0) {
        if ((WaitForSignals(1UL << RecordReplyPort->mp_SigBit) & SIGBREAKF_CTRL_C) != 0) break;
        while (GetMsg(RecordReplyPort) != nullptr) --RecordsOut;
    }
    Printf("posted=%lu replied=%lu\n", RecordCount, RecordCount - RecordsOut);
    return RecordsOut == 0;
}

// The text "record N" of the Nth record of --refill.
void NumberRecord(LogRecord* record, ULONG number) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    char* text = record->LogText;
    std::memcpy(text, "record ", 7);
    text += 7;
    while (count > 0) *text++ = digits[--count];
    *text = '\0';
}

bool PutOnViewerPort(LogRecord* record) {
    Forbid();
    MsgPort* viewer = FindPort(LOG_PORT_NAME);
    if (viewer != nullptr) PutMsg(viewer, &record->Msg);
    Permit();
    return viewer != nullptr;
}

// Ctrl-C to the task that owns the viewer's port, as the shell's Break
// sends it.
void BreakViewer() {
    Forbid();
    if (MsgPort* viewer = FindPort(LOG_PORT_NAME))
        Signal(static_cast<Task*>(viewer->mp_SigTask), SIGBREAKF_CTRL_C);
    Permit();
}

// The sender stops refilling by itself after this many records, so that
// a viewer that never stops taking them cannot keep the run going.
constexpr ULONG kRefillLimit = 20000;

// Keeps --refill records on the viewer's port: each one that comes back
// is put there again at once, numbered on, until the port is gone. Once
// --break-after records are back, the viewer gets Ctrl-C. Reports
// "posted=N replied=N after-break=N", the last the records put after the
// Ctrl-C. False when the viewer does not come or a record is not back.
bool RefillViewerPort() {
    if (!AwaitCondition([] { return PortExists(LOG_PORT_NAME); }))
        return Refuse("no viewer: ", LOG_PORT_NAME);
    PostFields fields;
    fields.level = LEVEL_REFILL;
    fields.module = "Refill";
    ULONG posted = 0;
    for (; RecordCount < gOptions.refill; ++RecordCount) {
        if ((Records[RecordCount] = MakeRecord(fields)) == nullptr) return Refuse("no memory for a record");
        NumberRecord(Records[RecordCount], ++posted);
    }
    for (ULONG i = 0; i < RecordCount; ++i)
        if (PutOnViewerPort(Records[i])) ++RecordsOut;
    posted = RecordsOut;
    ULONG back = 0;
    ULONG postedAtBreak = 0;
    bool refilling = RecordsOut == RecordCount;
    while (RecordsOut > 0) {
        if ((WaitForSignals(1UL << RecordReplyPort->mp_SigBit) & SIGBREAKF_CTRL_C) != 0) break;
        while (Message* message = GetMsg(RecordReplyPort)) {
            --RecordsOut;
            if (++back == gOptions.breakAfter) {
                BreakViewer();
                postedAtBreak = posted;
            }
            auto* record = reinterpret_cast<LogRecord*>(message);
            if (!refilling || posted == kRefillLimit) continue;
            NumberRecord(record, posted + 1);
            refilling = PutOnViewerPort(record);
            if (refilling) {
                ++posted;
                ++RecordsOut;
            }
        }
    }
    Printf("posted=%lu replied=%lu after-break=%lu\n", posted, back, posted - postedAtBreak);
    return RecordsOut == 0;
}

// Frees the records, unless one is still out: the viewer would write into
// freed memory then, so they and their reply port stay.
void CloseLogSide() {
    if (RecordsOut == 0) {
        for (ULONG i = 0; i < RecordCount; ++i) FreeMem(Records[i], sizeof(LogRecord));
        if (RecordReplyPort != nullptr) DeleteMsgPort(RecordReplyPort);
    }
    RecordCount = 0;
    RecordReplyPort = nullptr;
    if (PostBuffer != nullptr) FreeVec(PostBuffer);
    PostBuffer = nullptr;
}

void Cleanup() {
    CloseControlSide();
    CloseLogSide();
}

}  // namespace

int main(int argc, char** argv) {
    if (!ParseOptions(argc, argv)) return RETURN_ERROR;
    if (gOptions.awaitPort != nullptr || gOptions.awaitFile != nullptr) {
        const bool there = gOptions.awaitPort != nullptr
                               ? AwaitCondition([] { return PortExists(gOptions.awaitPort); })
                               : AwaitCondition([] { return FileExists(gOptions.awaitFile); });
        return there ? RETURN_OK : RETURN_WARN;
    }
    if (gOptions.countPorts) {
        Printf("%s=%lu %s=%lu\n", CONTROL_PORT_NAME, CountPublicPorts(CONTROL_PORT_NAME), LOG_PORT_NAME,
               CountPublicPorts(LOG_PORT_NAME));
        return RETURN_OK;
    }
    const bool posting = gOptions.postPath != nullptr;
    const bool refilling = gOptions.refill != 0;
    if ((posting && !(ReadPostFile() && OpenLogSide() && MakeRecords())) || (refilling && !OpenLogSide()) ||
        !OpenControlSide()) {
        Cleanup();
        return RETURN_FAIL;
    }
    LONG status = RETURN_OK;
    if (posting && !PostRecords()) status = RETURN_FAIL;
    if (refilling && !RefillViewerPort()) status = RETURN_FAIL;
    if (!gOptions.exitWhenDone)
        while ((WaitForSignals(0) & SIGBREAKF_CTRL_C) == 0) {}
    Cleanup();
    return status;
}
