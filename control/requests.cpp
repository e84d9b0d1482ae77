#include "requests.h"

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
        std::puts(text);
    else
        std::printf("%.*s\n", static_cast<int>(CONTROL_RESULT_TEXT_SIZE), text);
}

}  // namespace

void PrintAnswer(const ControlRequest* request, const char* text) {
    if (request->ResultStatus == CONTROL_STATUS_FAILED) {
        std::puts(NOT_PROCESSED);
        RequestFailed = TRUE;
    } else if (ShowNumber != FALSE) {
        std::printf("%ld\n", static_cast<long>(request->ResultNumber));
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
        std::puts(NOT_RUNNING);
        return FALSE;
    }
    ShowNumber = FindArgValue(CODE_NUMBER);

    BOOL attempted = FALSE;
    for (LONG row = 0; row < CommandCount; ++row) {
        const CommandEntry& entry = ControlCommands[row];
        if (entry.Sendable == 0 || FindArgValue(entry.Code) == FALSE) continue;
        SendSimpleMessage(entry.Code);
        attempted = TRUE;
    }
    if (attempted == FALSE) {
        std::puts(NO_ARGUMENTS);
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
        std::puts(NOT_RUNNING);
        RequestFailed = TRUE;
        return;
    }
    // The answers printed so far are out before the wait, which has no
    // time limit: a daemon that never replies must not keep them from a
    // pipe or a file.
    std::fflush(stdout);
    // Only this request is outstanding and nothing else arrives at the
    // private reply port, so the message taken is this record.
    WaitPort(ReplyPort);
    GetMsg(ReplyPort);
    PrintAnswer(request, ResultBuffer);
}

void FreeControlMessage(ControlRequest* request) {
    if (request == nullptr) return;
    FreePooled(MemoryPool, ResultBuffer, CONTROL_RESULT_TEXT_SIZE);
    ResultBuffer = nullptr;
    FreePooled(MemoryPool, request, REQUEST_SIZE);
}
