// Murmel's receipt of one record, from the message on its port to the
// written line, for any record's bytes, mn_Length and the record's type
// fields included (the node's links and type are what PutMsg leaves). The
// message is a block of the segment with the memory after a record's size
// poisoned, so reading beyond it is caught; the line must show at most
// each field's characters and fit 131 characters.
//
// Input: the record's bytes (sizeof(LogRecord): 156 on i386, 184 on the
// 64-bit fuzz build; missing ones zero), then one byte of options:
// bit 0 MODULEOFF, bit 1 SEVERITYOFF, bit 2 the default debug level 15
// instead of the highest one.
#include "capture.h"
#include "logline.h"
#include "logrecord.h"
#include "reception.h"
#include "stamps.h"
#include "state.h"

#include <hosted/machine.h>
#include <proto/exec.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t RecordSize = sizeof(LogRecord);
// Poisoned after the record, so that a read past its end is caught; the
// record ends on the poisoning granule (8 bytes) in the fuzz build.
constexpr std::size_t kPoisonedTail = 64;
static_assert(RecordSize % 8 == 0);
constexpr std::size_t StampSize = testsupport::kStampSize;

MsgPort* SenderPort = nullptr;  // where the viewer replies the records
LONG ChosenDebugLevel = 0;

std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// The line after its time stamp, from the record's fields.
std::string ExpectedRest(const LogRecord& record, bool moduleOff, bool severityOff) {
    std::string rest = " ";
    if (!moduleOff) rest += "[" + Padded(FieldText(record.ModuleName, LOG_MODULE_NAME_SIZE), 8) + "]";
    if (!severityOff) rest += "[" + Padded(SeverityName(record.LogLevel), 5) + "]";
    if (!(moduleOff && severityOff)) rest += " ";
    return rest + FieldText(record.LogText, LOG_TEXT_SIZE);
}

void CheckLine(const std::string& out, const LogRecord& record, bool moduleOff, bool severityOff) {
    if (record.LogLevel > ChosenDebugLevel) {
        if (!out.empty()) fuzzing::Fail("a record above the debug level was written", out);
        return;
    }
    if (out.empty() || out.back() != '\n') fuzzing::Fail("the line does not end with one line feed", out);
    const std::string_view line(out.data(), out.size() - 1);
    if (line.size() > LOG_LINE_MAX) fuzzing::Fail("the line is longer than 131 characters", out);
    if (testsupport::StampOf(line) < 0) fuzzing::Fail("the line does not start with the time of day", out);

    // The cut at 131 characters, then the trailing blanks removed.
    std::string expected = ExpectedRest(record, moduleOff, severityOff);
    expected.resize(std::min(expected.size(), LOG_LINE_MAX - StampSize));
    expected.erase(expected.find_last_not_of(" \t\r\n") + 1);
    if (line.substr(StampSize) != expected) fuzzing::Fail("the line is not made of the record's fields:\n" + expected, out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::CaptureStandardOutput();
    std::string error;
    if (!hosted::Attach(*argc, *argv, error) || (SenderPort = CreateMsgPort()) == nullptr) {
        std::fprintf(stderr, "fuzz: cannot start the hosted machine: %s\n", error.c_str());
        std::abort();
    }
    LoggerArgs[LOGGER_ARG_DEBUG] = reinterpret_cast<SIPTR>(&ChosenDebugLevel);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t input[RecordSize + 1] = {};
    std::memcpy(input, data, std::min(size, sizeof input));
    const std::uint8_t options = input[RecordSize];
    const bool moduleOff = (options & 1) != 0;
    const bool severityOff = (options & 2) != 0;
    LoggerArgs[LOGGER_ARG_MODULEOFF] = moduleOff ? -1 : 0;
    LoggerArgs[LOGGER_ARG_SEVERITYOFF] = severityOff ? -1 : 0;
    ChosenDebugLevel = (options & 4) != 0 ? DEFAULT_DEBUG_LEVEL : std::numeric_limits<LONG>::max();
    BuildLineFormat();

    // The sender's message, in the segment as every message is: the
    // header's links, type and reply port are the platform's and its own,
    // as PutMsg leaves them.
    LogRecord record;
    std::memcpy(&record, input, RecordSize);
    record.Msg.mn_Node.ln_Succ = nullptr;
    record.Msg.mn_Node.ln_Pred = nullptr;
    record.Msg.mn_Node.ln_Type = NT_MESSAGE;
    record.Msg.mn_ReplyPort = SenderPort;
    auto* message = static_cast<Message*>(AllocMem(RecordSize + kPoisonedTail, MEMF_ANY));
    std::memcpy(message, &record, RecordSize);
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(message) + RecordSize, kPoisonedTail);

    fuzzing::ClearCapturedOutput();
    ReceiveLogRecord(message);
    const std::string out = fuzzing::CapturedOutput();
    if (GetMsg(SenderPort) != message || GetMsg(SenderPort) != nullptr)
        fuzzing::Fail("the record did not come back once", out);
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<char*>(message) + RecordSize, kPoisonedTail);
    FreeMem(message, RecordSize + kPoisonedTail);

    CheckLine(out, record, moduleOff, severityOff);
    return 0;
}
