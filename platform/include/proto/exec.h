// exec.library operations of the hosted platform.
//
// All memory handed out here, and every port and task, lives in the hosted
// machine's shared segment, mapped at the same address in every process, so
// a pointer one task passes is valid in every other task.
#pragma once
#include <exec/libraries.h>
#include <exec/memory.h>
#include <exec/ports.h>
#include <exec/tasks.h>

// Memory pools. Every allocation of a pool made with MEMF_CLEAR comes zeroed.
APTR CreatePool(ULONG requirements, IPTR puddleSize, IPTR threshSize);
void DeletePool(APTR pool);
APTR AllocPooled(APTR pool, IPTR size);
void FreePooled(APTR pool, APTR memory, IPTR size);

// Plain allocations from the shared segment.
APTR AllocMem(IPTR size, ULONG requirements);
void FreeMem(APTR memory, IPTR size);

void CopyMem(CONST_APTR source, APTR dest, IPTR size);

// Tasks and signals.
Task* FindTask(CONST_STRPTR name);
BYTE AllocSignal(LONG signalNum);
void FreeSignal(LONG signalNum);
void Signal(Task* task, ULONG signalSet);
ULONG SetSignal(ULONG newSignals, ULONG signalSet);
ULONG Wait(ULONG signalSet);

// Task switching. Nests; while a task holds it no other task of the hosted
// machine changes a port or a message list.
void Forbid();
void Permit();

// Ports and messages. Every port given to these operations comes from
// CreateMsgPort, which adds what the hosted machine needs to keep track of
// it. A message put to a port whose owner died is dropped.
MsgPort* CreateMsgPort();
void DeleteMsgPort(MsgPort* port);
void AddPort(MsgPort* port);
void RemPort(MsgPort* port);
MsgPort* FindPort(CONST_STRPTR name);
void PutMsg(MsgPort* port, Message* message);
Message* GetMsg(MsgPort* port);
void ReplyMsg(Message* message);
Message* WaitPort(MsgPort* port);

// Libraries: dos, utility, locale and intuition are known.
Library* OpenLibrary(CONST_STRPTR name, ULONG version);
void CloseLibrary(Library* library);
