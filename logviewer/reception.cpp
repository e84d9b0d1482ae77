#include "reception.h"

#include "logline.h"
#include "logrecord.h"
#include "state.h"

#include <dos/dos.h>
#include <proto/exec.h>
#include <proto/intuition.h>

#include <cstring>

namespace {

// The text of a character field as a zero-terminated string. A field with
// no zero byte gives all its characters; nothing beyond the field is read.
template <std::size_t N>
void CopyFieldText(char (&dest)[N + 1], const char (&field)[N]) {
    const auto* zero = static_cast<const char*>(std::memchr(field, 0, N));
    const std::size_t length = zero != nullptr ? static_cast<std::size_t>(zero - field) : N;
    std::memcpy(dest, field, length);
    dest[length] = '\0';
}

}  // namespace

void ReceiveLogRecord(Message* message) {
    ULONG receipt[2] = {0, 0};
    CurrentTime(&receipt[0], &receipt[1]);

    // Every message on the port is a whole record: the sender promises
    // that much, so the copy is the record's size, whatever mn_Length or a
    // type field says (a sender may leave them as it likes).
    LogRecord copy;
    CopyMem(message, &copy, sizeof copy);
    ReplyMsg(message);

    char module[LOG_MODULE_NAME_SIZE + 1];
    char text[LOG_TEXT_SIZE + 1];
    CopyFieldText(module, copy.ModuleName);
    CopyFieldText(text, copy.LogText);
    PrintLogLine(copy.LogLevel, receipt, module, text);
}

namespace {

// Takes every message queued on the port, oldest first.
void DrainLogPort() {
    while (Message* message = GetMsg(LogPort)) ReceiveLogRecord(message);
}

void WaitForLogMessages() {
    const ULONG portSignal = ULONG{1} << LogPort->mp_SigBit;
    const ULONG waitMask = portSignal | SIGBREAKF_CTRL_C;
    PrintLogLine(LEVEL_NOTICE, nullptr, LOGGER_MODULE, NOTICE_WAITING);
    // An output that fails ends the loop as Ctrl-C does, without the
    // notice that it could not write.
    while (OutputFailed == FALSE) {
        const ULONG received = Wait(waitMask);
        // Every wake-up drains the port, one from Ctrl-C alone too, so that
        // records queued before the break are written before the loop ends.
        DrainLogPort();
        if ((received & SIGBREAKF_CTRL_C) != 0) {
            PrintLogLine(LEVEL_WARNING, nullptr, LOGGER_MODULE, NOTICE_SHUTTING_DOWN);
            return;
        }
    }
}

}  // namespace

void RunLogger() {
    PrintLogLine(LEVEL_INFO, nullptr, LOGGER_MODULE, NOTICE_STARTING);
    // Exec only ever reads a port's name.
    LogPort->mp_Node.ln_Name = const_cast<STRPTR>(LOG_PORT_NAME);
    LogPort->mp_Node.ln_Pri = 0;
    AddPort(LogPort);
    WaitForLogMessages();
    RemPort(LogPort);
    // A record put after the last drain and before RemPort would still sit
    // on the port when it is deleted; it is replied and written like any
    // other. Once the port is withdrawn no sender can find it any more.
    DrainLogPort();
}
