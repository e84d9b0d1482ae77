// ControlRequest: one request of the control tool to the daemon and, once
// the daemon has replied it, its answer. Exec passes the record itself; the
// daemon writes the answer in place and the answer text through ResultText.
#pragma once
#include <exec/ports.h>

#include <cstddef>

// The daemon's public port, where every request is put.
inline constexpr char CONTROL_PORT_NAME[] = "HoraluxCtrl";

inline constexpr LONG CONTROL_REQUEST_KIND = 3;
inline constexpr ULONG CONTROL_RESULT_TEXT_SIZE = 128;
// The one ResultStatus that means the daemon could not process the command.
inline constexpr LONG CONTROL_STATUS_FAILED = 255;

struct ControlRequest {
    Message Msg;             // ln_Type NT_MESSAGE, mn_ReplyPort, mn_Length
    LONG RequestKind;        // CONTROL_REQUEST_KIND in every request
    LONG CommandCode;        // the command table's code
    LONG RequestArgument;    // 0 in every request
    char* ResultText;        // CONTROL_RESULT_TEXT_SIZE bytes, zeroed when sent
    LONG ResultNumber;       // the numeric answer
    LONG ResultStatus;       // CONTROL_STATUS_FAILED: not processed
};

// The layout on the target, where addresses are 32 bits.
static_assert(sizeof(APTR) != 4 || sizeof(ControlRequest) == 48);
static_assert(sizeof(APTR) != 4 || offsetof(ControlRequest, RequestKind) == 24);
static_assert(sizeof(APTR) != 4 || offsetof(ControlRequest, CommandCode) == 28);
static_assert(sizeof(APTR) != 4 || offsetof(ControlRequest, RequestArgument) == 32);
static_assert(sizeof(APTR) != 4 || offsetof(ControlRequest, ResultText) == 36);
static_assert(sizeof(APTR) != 4 || offsetof(ControlRequest, ResultNumber) == 40);
static_assert(sizeof(APTR) != 4 || offsetof(ControlRequest, ResultStatus) == 44);
