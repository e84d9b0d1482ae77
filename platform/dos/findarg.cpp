// FindArg: the position of a keyword in a template.
#include "readargs_parse.h"

#include <proto/dos.h>

#include <new>
#include <string>
#include <vector>

namespace {

// The template of the last call, parsed: a program looks up many keywords
// of its one template in a row (one per command it knows), and parsing it
// again for each would allocate its items every time. The names point into
// the kept copy of the text, so a caller that changes its template in
// place gets it parsed afresh.
struct ParsedTemplate {
    std::string text;
    std::vector<hosted::dos::TemplateItem> items;
    LONG error = 0;
    bool valid = false;
};

const ParsedTemplate& Parsed(const char* argTemplate) {
    static ParsedTemplate parsed;
    if (!parsed.valid || parsed.text != argTemplate) {
        parsed.valid = false;
        parsed.text = argTemplate;
        parsed.error = hosted::dos::ParseTemplate(parsed.text, parsed.items);
        parsed.valid = true;
    }
    return parsed;
}

}  // namespace

// FindArg(template, keyword)
// The position, counted from 0, of the template item that has `keyword`
// as its name or one of its aliases, compared without regard to case.
// Result: -1 when no item has, for a bad template and for null texts.
LONG FindArg(CONST_STRPTR argTemplate, CONST_STRPTR keyword) {
    if (argTemplate == nullptr || keyword == nullptr) {
        return -1;
    }
    try {
        const ParsedTemplate& parsed = Parsed(argTemplate);
        return parsed.error != 0 ? -1 : hosted::dos::FindTemplateItem(parsed.items, keyword);
    } catch (const std::bad_alloc&) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return -1;
    }
}
