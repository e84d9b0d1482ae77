// FindTask: null gives this process's task; a name gives the first live
// task of that name (the program name of its process), or null.
#include "machine/lock.h"
#include "machine/tasks.h"

#include <proto/exec.h>

#include <cstring>

Task* FindTask(CONST_STRPTR name) {
    using namespace hosted::internal;
    if (name == nullptr) return Self();
    MachineLockGuard lock;
    for (Task& task : Machine()->tasks) {
        if (std::strcmp(task.tc_Name, name) == 0 && IsTaskAlive(&task)) return &task;
    }
    return nullptr;
}
