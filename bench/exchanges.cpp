/*
 * Runs one blocking request and its reply, over a public message port or a connected stream
 * socket, and tells whether the expected answer came back. Each call builds its own request, so no
 * state is kept between calls.
 */
#include "bench/exchanges.h"

#include <cstring>

#include "bench/peerprotocol.h"
#include "control/commands.h"

namespace bench {

bool ExecRoundTrip(APTR pool, MsgPort* replyPort, const char* portName, LONG commandCode) {
    auto* request = static_cast<ControlRequest*>(AllocPooled(pool, sizeof(ControlRequest)));
    if (request == nullptr) return false;
    request->Msg.mn_Node.ln_Type = NT_MESSAGE;
    request->Msg.mn_Length = sizeof(ControlRequest);
    request->Msg.mn_ReplyPort = replyPort;
    request->RequestKind = CONTROL_REQUEST_KIND;
    request->CommandCode = commandCode;
    request->ResultText = static_cast<char*>(AllocPooled(pool, CONTROL_RESULT_TEXT_SIZE));
    if (request->ResultText == nullptr) return false;

    // Forbid keeps the port from vanishing between FindPort and PutMsg. Without a port nothing is
    // sent, and the wait below is skipped because it would never end.
    Forbid();
    MsgPort* port = FindPort(portName);
    if (port != nullptr) PutMsg(port, &request->Msg);
    Permit();
    bool answered = false;
    if (port != nullptr) {
        WaitPort(replyPort);
        // The first message fetched has to be this very request, so replyPort must have no other
        // message pending.
        answered = GetMsg(replyPort) == &request->Msg && request->ResultStatus == 0 &&
                   request->ResultText[0] != '\0';
    }
    FreePooled(pool, request->ResultText, CONTROL_RESULT_TEXT_SIZE);
    FreePooled(pool, request, sizeof(ControlRequest));
    return answered;
}

bool SocketRoundTrip(int fd) {
    char message[kSocketMessageBytes] = {};
    ControlRequest header{};
    header.RequestKind = CONTROL_REQUEST_KIND;
    header.CommandCode = CODE_TIME;
    std::memcpy(message, &header, sizeof header);
    if (!TransferAll(fd, false, message, sizeof message)) return false;
    if (!TransferAll(fd, true, message, sizeof message)) return false;
    // Copied out again because a char array need not be aligned for a ControlRequest.
    std::memcpy(&header, message, sizeof header);
    return header.ResultNumber == kAnswerNumber;
}

}  // namespace bench
