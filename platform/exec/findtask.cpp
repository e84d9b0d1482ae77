// FindTask: a task of the hosted machine by its name.
#include "machine/tasks.h"

#include <proto/exec.h>

// FindTask(name)
// Looks up a live task by name; a task's name is the program name of its
// process.
// Result: this process's task for null; else the first live task of that
// name, or null when none lives.
Task* FindTask(CONST_STRPTR name) {
    return name == nullptr ? hosted::internal::Self() : hosted::internal::FindLiveTask(name);
}
