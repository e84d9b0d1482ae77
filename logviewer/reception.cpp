#include "reception.h"

#include "logline.h"
#include "logrecord.h"
#include "state.h"

#include <dos/dos.h>
#include <proto/dos.h>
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

// Set once Ctrl-C has been seen, by Wait or between two records.
bool BreakSeen = false;

// Whether the loop is to end: Ctrl-C has come, now or before, or standard
// output has failed. Looking clears the break signal.
bool Stopping() {
    if (CheckSignal(SIGBREAKF_CTRL_C) != 0) BreakSeen = true;
    return BreakSeen || OutputFailed != FALSE;
}

// Takes the messages queued on the port, oldest first, until it is empty
// or the loop is to end. Ctrl-C is looked at before each record: a sender
// that refills the port as fast as it is drained cannot keep the viewer
// from it.
void DrainUntilStopping() {
    while (!Stopping()) {
        Message* message = GetMsg(LogPort);
        if (message == nullptr) return;
        ReceiveLogRecord(message);
    }
}

// Takes every message queued on the port, oldest first.
void DrainLogPort() {
    while (Message* message = GetMsg(LogPort)) ReceiveLogRecord(message);
}

void WaitForLogMessages() {
    const ULONG portSignal = ULONG{1} << LogPort->mp_SigBit;
    const ULONG waitMask = portSignal | SIGBREAKF_CTRL_C;
    PrintLogLine(LEVEL_NOTICE, nullptr, LOGGER_MODULE, NOTICE_WAITING);
    while (!Stopping()) {
        if ((Wait(waitMask) & SIGBREAKF_CTRL_C) != 0) BreakSeen = true;
        DrainUntilStopping();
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
    // The port is withdrawn as soon as the loop ends, so that no sender
    // finds it any more; the records that reached it before are replied
    // and written like all others, those queued at Ctrl-C among them, and
    // the notice that ends the run comes after them.
    RemPort(LogPort);
    DrainLogPort();
    if (BreakSeen) PrintLogLine(LEVEL_WARNING, nullptr, LOGGER_MODULE, NOTICE_SHUTTING_DOWN);
}
