// FindArg: the position of a keyword in a template.
#include "readargs_parse.h"

#include <proto/dos.h>

#include <new>
#include <vector>

// FindArg(template, keyword)
// The position, counted from 0, of the template item that has `keyword`
// as its name or one of its aliases, compared without regard to case.
// Result: -1 when no item has, for a bad template and for null texts.
LONG FindArg(CONST_STRPTR argTemplate, CONST_STRPTR keyword) {
    if (argTemplate == nullptr || keyword == nullptr) {
        return -1;
    }
    try {
        std::vector<hosted::dos::TemplateItem> items;
        if (hosted::dos::ParseTemplate(argTemplate, items) != 0) {
            return -1;
        }
        return hosted::dos::FindTemplateItem(items, keyword);
    } catch (const std::bad_alloc&) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return -1;
    }
}
