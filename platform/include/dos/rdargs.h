// ReadArgs handle. Opaque: it owns the numbers and texts that the argument
// slots point at until FreeArgs.
#pragma once
#include <exec/types.h>

struct RDArgs;
