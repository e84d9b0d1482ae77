// The task table: claiming and freeing slots, and telling live tasks from
// dead ones by their life mutex.
#include "machine/segment.h"

#include <proto/exec.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hosted::internal {
namespace {

// Bits 0 to 15 belong to the system (the breaks among them).
constexpr ULONG kSystemSignals = 0x0000ffff;

void InitialiseLifeMutex(pthread_mutex_t* life) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(life, &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace

bool IsTaskAlive(Task* task) {
    if (task == nullptr || task->tc_InUse == 0) return false;
    if (task == Self()) return true;
    const int rc = pthread_mutex_trylock(&task->tc_Life);
    if (rc == EBUSY) return true;
    // Taken: its owner is gone (EOWNERDEAD) or never held it.
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&task->tc_Life);
    if (rc == 0 || rc == EOWNERDEAD) pthread_mutex_unlock(&task->tc_Life);
    ReleaseDeadTask(task);
    return false;
}

std::size_t SweepDeadTasks() {
    std::size_t live = 0;
    for (Task& task : MappedMachine()->tasks) {
        if (IsTaskAlive(&task)) ++live;
    }
    return live;
}

void ReleaseDeadTask(Task* task) {
    List* ports = &MappedMachine()->publicPorts;
    for (Node* node = ports->lh_Head; node->ln_Succ != nullptr;) {
        Node* next = node->ln_Succ;
        HostedPort* port = HostedPortOf(reinterpret_cast<MsgPort*>(node));
        if (port->owner == task) WithdrawPort(port);
        node = next;
    }
    task->tc_InUse = 0;
    task->tc_Pid = 0;
}

Task* ClaimTaskSlot(const char* name) {
    for (Task& task : MappedMachine()->tasks) {
        if (task.tc_InUse != 0) continue;
        const ULONG generation = task.tc_Generation + 1;
        std::memset(static_cast<void*>(&task), 0, sizeof task);
        task.tc_Generation = generation;
        task.tc_InUse = 1;
        task.tc_Pid = getpid();
        task.tc_SigAlloc = kSystemSignals;
        std::strncpy(task.tc_Name, name, sizeof task.tc_Name - 1);
        task.tc_Node.ln_Name = task.tc_Name;
        task.tc_Node.ln_Type = NT_PROCESS;
        NewList(&task.tc_Memory);
        InitialiseLifeMutex(&task.tc_Life);
        pthread_mutex_lock(&task.tc_Life);
        return &task;
    }
    return nullptr;
}

void FreeTaskSlot(Task* task) {
    task->tc_InUse = 0;
    task->tc_Pid = 0;
    pthread_mutex_unlock(&task->tc_Life);
}

}  // namespace hosted::internal
