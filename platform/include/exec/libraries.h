// Library base, as OpenLibrary returns it.
#pragma once
#include <exec/nodes.h>

struct Library {
    Node lib_Node;
    UWORD lib_Version;
    UWORD lib_Revision;
    UWORD lib_OpenCnt;
};
