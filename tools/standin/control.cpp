// Control side of the stand-in: the daemon's public port, where the
// control tool puts its requests. Each request is logged, answered in place
// and replied exactly once (never, for a command told to stay silent).
#include "standin.h"

#include <proto/exec.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace standin {

namespace {

const Options* gOptions = nullptr;
MsgPort* ControlPort = nullptr;
bool ControlPortPublic = false;
int RequestsFile = -1;
ULONG RepliedCount = 0;

std::size_t CountZeroBytes(const char* buffer, std::size_t size) {
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (buffer[i] == '\0') ++zeros;
    return zeros;
}

// One line of the requests log, with the record's fields as received.
std::string DescribeRequest(const ControlRequest& request) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "code=%ld kind=%ld argument=%ld ln_type=%u mn_length=%u result_number=%ld "
                  "result_status=%ld text_zero=",
                  static_cast<long>(request.CommandCode), static_cast<long>(request.RequestKind),
                  static_cast<long>(request.RequestArgument),
                  unsigned{request.Msg.mn_Node.ln_Type}, unsigned{request.Msg.mn_Length},
                  static_cast<long>(request.ResultNumber),
                  static_cast<long>(request.ResultStatus));
    std::string line = head;
    line += request.ResultText != nullptr
                ? std::to_string(CountZeroBytes(request.ResultText, CONTROL_RESULT_TEXT_SIZE))
                : std::string("none");
    line += " size=" + std::to_string(sizeof(ControlRequest)) + " bytes=";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&request);
    for (std::size_t i = 0; i < sizeof(ControlRequest); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", unsigned{bytes[i]});
        line += hex;
    }
    line += '\n';
    return line;
}

// Appends the line with one write, so that lines of requests that arrive
// together never mix, and before the answer goes back.
void LogRequest(const ControlRequest& request) {
    if (RequestsFile < 0) return;
    const std::string line = DescribeRequest(request);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(RequestsFile, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fprintf(stderr, "horalux-standin: writing the requests log: %s\n",
                         std::strerror(errno));
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// With --move-result: a buffer of the tool's own for one answer, whose
// address goes into ResultText. It is kept until the tool ends, as its
// reader gives no word when it is done with it; null when none can be had.
char* OwnResultBuffer() {
    return static_cast<char*>(AllocMem(CONTROL_RESULT_TEXT_SIZE, MEMF_PUBLIC | MEMF_CLEAR));
}

// Writes the answer into the record; nothing beyond the 128-byte buffer,
// nothing through a null buffer address. The address stays as it came,
// unless --move-result puts the tool's own buffer there.
void WriteAnswer(ControlRequest& request, const Answer& answer) {
    if (gOptions->moveResult) {
        if (char* own = OwnResultBuffer()) request.ResultText = own;
    }
    if (char* buffer = request.ResultText; buffer != nullptr) {
        if (answer.fill) {
            for (ULONG i = 0; i < CONTROL_RESULT_TEXT_SIZE; ++i)
                buffer[i] = static_cast<char>('0' + i % 10);
        } else {
            std::memcpy(buffer, answer.text.data(), answer.text.size());
            buffer[answer.text.size()] = '\0';
        }
    }
    request.ResultNumber = answer.number;
    request.ResultStatus = answer.status;
}

std::string DescribeAnswer(LONG code, const Answer& answer) {
    const char* name = CommandName(code);
    std::string notice = name != nullptr ? name : "code " + std::to_string(code);
    notice += " answered";
    if (answer.status == CONTROL_STATUS_FAILED) return notice + " with failure";
    notice += " \"";
    notice += answer.fill ? std::string("0123456789...") : answer.text;
    notice += "\" number " + std::to_string(answer.number);
    if (answer.status != 0) notice += " status " + std::to_string(answer.status);
    return notice;
}

void WithdrawControlPort() {
    if (!ControlPortPublic) return;
    RemPort(ControlPort);
    ControlPortPublic = false;
}

void HandleRequest(Message* message) {
    auto& request = *reinterpret_cast<ControlRequest*>(message);
    LogRequest(request);
    const LONG code = request.CommandCode;
    const Answer answer = AnswerFor(code, gOptions->overrides);
    if (answer.silent) return;  // kept, never replied: its sender waits on
    WriteAnswer(request, answer);
    // The port goes before the last reply: a sender woken by that reply
    // must already find it gone.
    ++RepliedCount;
    if (gOptions->vanishAfter && RepliedCount == *gOptions->vanishAfter) WithdrawControlPort();
    ReplyMsg(message);  // the record is the sender's again from here on
    if (gOptions->logNotices) PostControlNotice(DescribeAnswer(code, answer));
}

}  // namespace

bool OpenControlSide(const Options& options, std::string& error) {
    gOptions = &options;
    if (!options.requestsPath.empty()) {
        RequestsFile = open(options.requestsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                            0644);
        if (RequestsFile < 0) {
            error = "cannot open '" + options.requestsPath + "': " + std::strerror(errno);
            return false;
        }
    }
    if (options.noControl) return true;
    ControlPort = CreateMsgPort();
    if (ControlPort == nullptr) {
        error = "no memory or signal for the control port";
        return false;
    }
    // AddPort keeps its own copy of the name, where other tasks read it.
    ControlPort->mp_Node.ln_Name = const_cast<STRPTR>(CONTROL_PORT_NAME);
    ControlPort->mp_Node.ln_Pri = 0;
    AddPort(ControlPort);
    ControlPortPublic = true;
    return true;
}

ULONG ControlSignal() {
    return ControlPort != nullptr ? 1UL << ControlPort->mp_SigBit : 0;
}

void ServeControlRequests() {
    if (ControlPort == nullptr) return;
    while (Message* message = GetMsg(ControlPort)) HandleRequest(message);
}

void CloseControlSide() {
    if (ControlPort != nullptr) {
        WithdrawControlPort();
        // Nothing can be put any more; answer what came before, so that no
        // control tool is left waiting (except on a silent command).
        ServeControlRequests();
        DeleteMsgPort(ControlPort);
        ControlPort = nullptr;
    }
    if (RequestsFile >= 0) {
        close(RequestsFile);
        RequestsFile = -1;
    }
}

}  // namespace standin
