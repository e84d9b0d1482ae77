// kill_worker: the task that the kill-point table kills, on the
// failure-injection platform. Each operation that changes shared state is
// one row of kOperations: what it sets up, and the step that is killed.
//
//   kill_worker check         attaches (recovering the machine from a
//                             dead holder of its lock, as any start does),
//                             runs the structure checker and prints what
//                             it finds; 0 when the machine is whole, else 1
//   kill_worker list          the operations, one a line: the name, then
//                             " fed" when the test puts a message on the
//                             worker's port kVictimPort before it goes on
//   kill_worker OP RULES GO   attaches (but for Attach), publishes
//                             kVictimPort for a fed row, prints "waiting",
//                             waits at most 10 s for the file GO (and for a
//                             fed row for the message), sets up, arms RULES
//                             (HOSTED_FAULTS syntax, or "trace"), runs OP,
//                             prints "passed POINT=N ..." and ends with 0
// A failed set-up prints one line on standard error and ends with 2.
#include "kill_table.h"
#include "machine/check.h"

#include <hosted/faults.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace killtable;

constexpr ULONG kLargeBlock = 64UL << 10;  // more than the first heaps hold
constexpr int kPooledBlocks = 200;
constexpr ULONG kPooledSize = 200;
constexpr ULONG kChildBlock = 64;

// What the rows set up and use.
struct Worker {
    MsgPort* reply = nullptr;    // the worker's reply port
    Message* message = nullptr;  // one message of its own, replied to `reply`
    MsgPort* port = nullptr;     // a port of its own
    MsgPort* victim = nullptr;   // kVictimPort, on a fed row
    Message* taken = nullptr;    // the test's message, taken off `victim`
    APTR block = nullptr;        // a block of another task's arena
};

[[noreturn]] void Refuse(const char* why) {
    std::fprintf(stderr, "kill_worker: %s\n", why);
    std::exit(2);
}

MsgPort* Found(const char* name) {
    MsgPort* port = FindPort(name);
    if (port == nullptr) Refuse("a partner's port is missing");
    return port;
}

void MakeMessage(Worker& worker) {
    worker.reply = CreateMsgPort();
    worker.message = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_CLEAR));
    if (worker.reply == nullptr || worker.message == nullptr) Refuse("no port or memory");
    worker.message->mn_ReplyPort = worker.reply;
    worker.message->mn_Length = sizeof(Message);
}

void MakePort(Worker& worker, bool publish) {
    worker.port = CreateMsgPort();
    if (worker.port == nullptr) Refuse("no port");
    worker.port->mp_Node.ln_Name = const_cast<char*>(kOwnPort);
    if (publish) AddPort(worker.port);
}

void PutOnHolder(Worker& worker) {
    MakeMessage(worker);
    Forbid();
    PutMsg(Found(kHolderPort), worker.message);
    Permit();
}

// A task of its own, forked off this one: it publishes kChildPort, hands
// this task one block of its own arena, and lives until this task ends
// (at most 20 s, should that fail).
struct Child {
    pid_t pid;
    APTR block;
};

Child StartChildTask() {
    int ends[2];
    if (pipe(ends) != 0) Refuse("no pipe");
    const pid_t child = fork();
    if (child < 0) Refuse("no fork");
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string error;
        MsgPort* port = hosted::Attach(0, nullptr, error) ? CreateMsgPort() : nullptr;
        APTR block = port != nullptr ? AllocMem(kChildBlock, MEMF_CLEAR) : nullptr;
        if (port != nullptr) {
            port->mp_Node.ln_Name = const_cast<char*>(kChildPort);  // AddPort keeps a copy
            AddPort(port);
        }
        const IPTR address = reinterpret_cast<IPTR>(block);
        (void)!write(ends[1], &address, sizeof address);
        sleep(20);
        _exit(0);
    }
    close(ends[1]);
    IPTR address = 0;
    const bool started = read(ends[0], &address, sizeof address) == sizeof address && address != 0;
    close(ends[0]);
    if (!started) Refuse("the child task did not start");
    return {child, reinterpret_cast<APTR>(address)};
}

// The child gets one message of this task's and is killed: the operation
// then finds it dead and retires it.
void MakeDeadTask(Worker& worker) {
    const Child child = StartChildTask();
    MakeMessage(worker);
    Forbid();
    PutMsg(Found(kChildPort), worker.message);
    Permit();
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
}

// The child lives on: the operation frees its block, which goes to it.
void TakeChildBlock(Worker& worker) { worker.block = StartChildTask().block; }

struct Operation {
    std::string_view name;
    bool fed;
    void (*setUp)(Worker&);
    void (*run)(Worker&);
};

void Nothing(Worker&) {}

std::string gAttachError;

constexpr Operation kOperations[] = {
    {"Attach", false, Nothing, [](Worker&) { (void)hosted::Attach(0, nullptr, gAttachError); }},
    {"CreateMsgPort", false, Nothing, [](Worker&) { (void)CreateMsgPort(); }},
    {"DeleteMsgPort", true, Nothing, [](Worker& w) { DeleteMsgPort(w.victim); }},
    {"AddPort", false, [](Worker& w) { MakePort(w, false); }, [](Worker& w) { AddPort(w.port); }},
    {"RemPort", false, [](Worker& w) { MakePort(w, true); }, [](Worker& w) { RemPort(w.port); }},
    {"PutMsg", false, MakeMessage, [](Worker& w) { PutMsg(Found(kEchoPort), w.message); }},
    {"NestedForbid", false, MakeMessage,
     [](Worker& w) {
         Forbid();
         Forbid();
         PutMsg(Found(kEchoPort), w.message);
         Permit();
         Permit();
     }},
    {"GetMsg", true, Nothing, [](Worker& w) { (void)GetMsg(w.victim); }},
    {"ReplyMsg", true, [](Worker& w) { w.taken = GetMsg(w.victim); }, [](Worker& w) { ReplyMsg(w.taken); }},
    {"Remove", false,
     [](Worker& w) {
         MakeMessage(w);
         Forbid();
         PutMsg(Found(kHolderPort), w.message);
     },
     [](Worker& w) {
         Remove(&w.message->mn_Node);
         Permit();
     }},
    {"Memory", false, Nothing,
     [](Worker&) {
         APTR block = AllocMem(kLargeBlock, MEMF_CLEAR);
         FreeMem(block, kLargeBlock);
     }},
    {"FreeMem", false, TakeChildBlock, [](Worker& w) { FreeMem(w.block, kChildBlock); }},
    {"Pools", false, Nothing,
     [](Worker&) {
         APTR pool = CreatePool(MEMF_CLEAR, 2048, 256);
         APTR last = nullptr;
         for (int i = 0; i < kPooledBlocks; ++i) last = AllocPooled(pool, kPooledSize);
         FreePooled(pool, last, kPooledSize);
         DeletePool(pool);
     }},
    {"Detach", true, Nothing, [](Worker&) { hosted::Detach(); }},
    {"DetachAway", false, PutOnHolder, [](Worker&) { hosted::Detach(); }},
    {"Retire", false, MakeDeadTask, [](Worker&) { (void)FindPort(kChildPort); }},
};

const Operation* FindOperation(std::string_view name) {
    for (const Operation& operation : kOperations) {
        if (operation.name == name) return &operation;
    }
    return nullptr;
}

bool WaitForFile(const char* path) {
    for (int i = 0; i < 1000; ++i) {
        if (access(path, F_OK) == 0) return true;
        usleep(10000);
    }
    return false;
}

int Check(int argc, char** argv) {
    std::string error;
    if (!hosted::Attach(argc, argv, error)) Refuse(error.c_str());
    const std::string findings = hosted::internal::CheckMachine();
    std::fputs(findings.c_str(), stdout);
    return findings.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "check") return Check(argc, argv);
    if (argc == 2 && std::string_view(argv[1]) == "list") {
        for (const Operation& operation : kOperations)
            std::printf("%.*s%s\n", static_cast<int>(operation.name.size()), operation.name.data(),
                        operation.fed ? " fed" : "");
        return 0;
    }
    const Operation* operation = argc == 4 ? FindOperation(argv[1]) : nullptr;
    if (operation == nullptr) Refuse("usage: kill_worker list | kill_worker OPERATION RULES GO");
    Worker worker;
    const bool attachFirst = operation->name != "Attach";
    std::string error;
    if (attachFirst && !hosted::Attach(argc, argv, error)) Refuse(error.c_str());
    if (operation->fed) {
        worker.victim = CreateMsgPort();
        if (worker.victim == nullptr) Refuse("no port");
        worker.victim->mp_Node.ln_Name = const_cast<char*>(kVictimPort);
        AddPort(worker.victim);
    }
    std::printf("waiting\n");
    std::fflush(stdout);
    if (!WaitForFile(argv[3])) Refuse("not told to go");
    if (operation->fed) WaitPort(worker.victim);
    operation->setUp(worker);
    hosted::InjectFaults(argv[2]);
    operation->run(worker);
    std::printf("passed %s\n", hosted::FaultPointsPassed().c_str());
    std::fflush(stdout);
    hosted::InjectFaults("");
    return 0;
}
