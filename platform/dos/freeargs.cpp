// FreeArgs: releases what ReadArgs allocated.
#include "rdargs_record.h"

#include <proto/dos.h>

// FreeArgs(args)
// Frees the handle and every text, number and array its slots point at;
// those slots must not be used afterwards. Null is accepted and ignored.
void FreeArgs(RDArgs* args) {
    delete args;
}
