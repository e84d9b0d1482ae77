// FindTask: a task of the hosted machine by its name.
#include "machine/lock.h"
#include "machine/tasks.h"

#include <proto/exec.h>

#include <cstring>

// FindTask(name)
// Looks up a live task by name; a task's name is the program name of its
// process.
// Result: this process's task for null; else the first live task of that
// name, or null when none lives.
Task* FindTask(CONST_STRPTR name) {
    using namespace hosted::internal;
    if (name == nullptr) return Self();
    MachineLockGuard lock;
    for (Task& task : AttachedMachine()->tasks) {
        if (std::strcmp(task.tc_Name, name) == 0 && IsTaskAlive(&task)) return &task;
    }
    return nullptr;
}
