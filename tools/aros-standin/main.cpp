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
// once the public port or the file exists.
//
// Built for AROS alone: dos and exec calls, no C++ runtime library.
#include <tools/standin/answerwords.h>

#include <dos/dos.h>
#include <exec/memory.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstring>

namespace {

using namespace standin;

constexpr int kMaxOverrides = 40;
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
    bool fill = false;  // 128 non-zero bytes, no zero byte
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

bool ApplyCount(const char* argument, long long low, long long high, long long& count) {
    const auto value = ParseDecimal(argument, low, high);
    if (!value) return Refuse("not a count in range: ", argument);
    count = *value;
    return true;
}

// One option with its argument, if it takes one. False after the refusal.
bool ApplyOption(std::string_view name, const char* argument) {
    long long count = 0;
    if (name == "--answer") return ApplyAnswerText(argument);
    if (name == "--number") return ApplyAnswerValue(argument, &Override::number);
    if (name == "--status") return ApplyAnswerValue(argument, &Override::status);
    if (name == "--silent") return ApplyCommandOption(argument, &Override::silent);
    if (name == "--fill") return ApplyCommandOption(argument, &Override::fill);
    if (name == "--vanish-after") {
        if (!ApplyCount(argument, 1, 0xffffffffLL, count)) return false;
        gOptions.vanishAfter = static_cast<ULONG>(count);
        return true;
    }
    if (name == "--length") {
        if (!ApplyCount(argument, 0, 0xffff, count)) return false;
        gOptions.length = static_cast<UWORD>(count);
        return true;
    }
    if (name == "--post") return gOptions.postPath = argument, true;
    if (name == "--await-port") return gOptions.awaitPort = argument, true;
    if (name == "--await-file") return gOptions.awaitFile = argument, true;
    return Refuse("unknown option ", name.data());
}

bool TakesArgument(std::string_view name) {
    for (std::string_view option : {"--answer", "--number", "--status", "--silent", "--fill", "--vanish-after",
                                    "--length", "--post", "--await-port", "--await-file"})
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
        } else if (TakesArgument(name)) {
            if (i + 1 == argc) return Refuse("a value is missing after ", argv[i]);
            if (!ApplyOption(name, argv[++i])) return false;
        } else {
            return Refuse("unknown option ", argv[i]);
        }
    }
    if (gOptions.exitWhenDone && gOptions.postPath == nullptr)
        return Refuse("--exit-when-done needs --post");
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

bool FileExists(const char* path) {
    const BPTR lock = Lock(path, SHARED_LOCK);
    if (lock == 0) return false;
    UnLock(lock);
    return true;
}

// ---- Control side ----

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
        WriteAnswer(request, entry);
        // The port goes before the last reply: a sender woken by that
        // reply must already find it gone.
        ++RepliedCount;
        if (gOptions.vanishAfter && RepliedCount == *gOptions.vanishAfter) WithdrawControlPort();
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

constexpr ULONG kMaxRecords = 256;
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
    const bool posting = gOptions.postPath != nullptr;
    if ((posting && !(ReadPostFile() && OpenLogSide() && MakeRecords())) || !OpenControlSide()) {
        Cleanup();
        return RETURN_FAIL;
    }
    LONG status = RETURN_OK;
    if (posting && !PostRecords()) status = RETURN_FAIL;
    if (!gOptions.exitWhenDone)
        while ((WaitForSignals(0) & SIGBREAKF_CTRL_C) == 0) {}
    Cleanup();
    return status;
}
