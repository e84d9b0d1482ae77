// What an RDArgs handle holds: the storage its slots point into.
#pragma once
#include <dos/rdargs.h>

#include "readargs_parse.h"

struct RDArgs {
    hosted::dos::ArgStorage storage;
};
