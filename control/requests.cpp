#include "requests.h"

#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdio>

#include "commands.h"
#include "state.h"
#include "textbuffer.h"

namespace {

constexpr ULONG REQUEST_SIZE = sizeof(ControlRequest);

// The answer text is written as plain text. A daemon that filled all the
// buffer's bytes without a zero byte gets them printed, and nothing past.
void PrintResultText(const char* text) {
    if (StrChr(text, '\0', CONTROL_RESULT_TEXT_SIZE) != nullptr)
        NoteLine(std::puts(text) != EOF);
    else
        NoteLine(std::printf("%.*s\n", static_cast<int>(CONTROL_RESULT_TEXT_SIZE), text) > 0);
}

// A message on the reply port that is not the request awaited: another
// task's, which is not read. One that names a reply port other than this
// one goes back to it; one with none, or with this one, has nowhere to go
// and is left alone.
void PassStrayMessage(Message* message) {
    if (message->mn_ReplyPort != nullptr && message->mn_ReplyPort != ReplyPort) ReplyMsg(message);
}

// Waits until `request` itself is back, passing on every other message
// that arrives first: until then the daemon holds the request, and its
// record and buffer must stay.
void AwaitReply(const ControlRequest* request) {
    for (;;) {
        WaitPort(ReplyPort);
        while (Message* message = GetMsg(ReplyPort)) {
            if (message == &request->Msg) return;
            PassStrayMessage(message);
        }
    }
}

}  // namespace

void PrintAnswer(const ControlRequest* request, const char* text) {
    if (request->ResultStatus == CONTROL_STATUS_FAILED) {
        NoteLine(std::puts(NOT_PROCESSED) != EOF);
        RequestFailed = TRUE;
    } else if (ShowNumber != FALSE) {
        NoteLine(std::printf("%ld\n", static_cast<long>(request->ResultNumber)) > 0);
    } else if (text[0] != '\0') {
        PrintResultText(text);
    }
}

BOOL ProcessArgs() {
    if (FindArgValue(CODE_HELP) != FALSE) {
        ShowHelpText();
        return TRUE;
    }
    // Only a test: the port is looked up again, under Forbid, for each send.
    if (FindPort(CONTROL_PORT_NAME) == nullptr) {
        NoteLine(std::puts(NOT_RUNNING) != EOF);
        return FALSE;
    }
    ShowNumber = FindArgValue(CODE_NUMBER);

    BOOL attempted = FALSE;
    for (LONG row = 0; row < CommandCount; ++row) {
        const CommandEntry& entry = ControlCommands[row];
        if (entry.Sendable == 0 || FindArgValue(entry.Code) == FALSE) continue;
        SendSimpleMessage(entry.Code);
        attempted = TRUE;
        // The answers printed so far are out before the next wait, which
        // has no time limit: a daemon that never replies must not keep them
        // from a pipe or a file. An output that cannot take them does not
        // stop the requests: each one asks the daemon to act, and is sent
        // all the same; the failure is said once, at the end.
        FlushOutput();
    }
    if (attempted == FALSE) {
        NoteLine(std::puts(NO_ARGUMENTS) != EOF);
        return FALSE;
    }
    return TRUE;
}

void SendSimpleMessage(LONG code) {
    ControlRequest* request = CreateControlMessage(code);
    if (request == nullptr) {
        RequestFailed = TRUE;
        return;
    }
    SendControlMessage(request);
    FreeControlMessage(request);
}

ControlRequest* CreateControlMessage(LONG code) {
    // The pool hands out zeroed memory, also when it reuses an earlier
    // request's: every field not set here is zero when sent.
    auto* request = static_cast<ControlRequest*>(AllocPooled(MemoryPool, REQUEST_SIZE));
    if (request == nullptr) return nullptr;
    request->Msg.mn_Node.ln_Type = NT_MESSAGE;
    request->Msg.mn_Length = static_cast<UWORD>(REQUEST_SIZE);
    request->Msg.mn_ReplyPort = ReplyPort;
    request->RequestKind = CONTROL_REQUEST_KIND;
    request->CommandCode = code;
    request->RequestArgument = 0;

    ResultBuffer = static_cast<STRPTR>(AllocPooled(MemoryPool, CONTROL_RESULT_TEXT_SIZE));
    if (ResultBuffer == nullptr) {
        // A request without its buffer cannot take an answer: give the
        // record back and let the caller pass the request over.
        FreePooled(MemoryPool, request, REQUEST_SIZE);
        return nullptr;
    }
    request->ResultText = ResultBuffer;
    return request;
}

void SendControlMessage(ControlRequest* request) {
    // With task switching off the daemon cannot withdraw its port between
    // the lookup and the put.
    Forbid();
    MsgPort* daemonPort = FindPort(CONTROL_PORT_NAME);
    if (daemonPort != nullptr) PutMsg(daemonPort, &request->Msg);
    Permit();

    if (daemonPort == nullptr) {
        NoteLine(std::puts(NOT_RUNNING) != EOF);
        RequestFailed = TRUE;
        return;
    }
    AwaitReply(request);
    PrintAnswer(request, ResultBuffer);
}

void DeleteReplyPort() {
    // Nothing can arrive between the last look and the port's end.
    Forbid();
    while (Message* message = GetMsg(ReplyPort)) PassStrayMessage(message);
    DeleteMsgPort(ReplyPort);
    Permit();
}

void NoteLine(bool written) {
    if (written || OutputFailed != FALSE) return;
    OutputFailed = TRUE;
    OutputError = IoErr();
}

BOOL FlushOutput() {
    NoteLine(std::fflush(stdout) == 0 && std::ferror(stdout) == 0);
    return OutputFailed != FALSE ? FALSE : TRUE;
}

void FreeControlMessage(ControlRequest* request) {
    if (request == nullptr) return;
    FreePooled(MemoryPool, ResultBuffer, CONTROL_RESULT_TEXT_SIZE);
    ResultBuffer = nullptr;
    FreePooled(MemoryPool, request, REQUEST_SIZE);
}
