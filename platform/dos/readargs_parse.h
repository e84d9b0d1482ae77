// The command-line parser behind ReadArgs, kept apart from any process
// state: it takes a template and a line and yields the slot values.
#pragma once
#include <exec/types.h>

#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hosted::dos {

// One item of a template such as "D=DEBUG/K/N": its names as the template
// writes them, "=" between them (the first is the keyword, the others
// aliases), and its modifiers.
struct TemplateItem {
    std::string_view names;
    bool isSwitch = false;     // /S
    bool isToggle = false;     // /T
    bool needsKeyword = false; // /K
    bool isNumber = false;     // /N
    bool isRequired = false;   // /A
    bool isMultiple = false;   // /M
    bool isRestOfLine = false; // /F
};

// Splits `argTemplate` into its items. Returns 0, or ERROR_BAD_TEMPLATE
// for an empty name, an unknown modifier or more than one /M item. The
// names point into `argTemplate`.
LONG ParseTemplate(std::string_view argTemplate, std::vector<TemplateItem>& items);

// Position of the item that has `keyword` as its name or one of its
// aliases, compared without regard to case; -1 when none has.
LONG FindTemplateItem(std::span<const TemplateItem> items, std::string_view keyword);

// The values the slots point at. Element addresses stay put while more are
// added, and the whole outlives the parse: it lives as long as the RDArgs.
struct ArgStorage {
    std::deque<LONG> numbers;
    std::deque<std::string> texts;
    std::deque<std::vector<IPTR>> arrays;  // null-terminated, for /M items

    void Clear() {
        numbers.clear();
        texts.clear();
        arrays.clear();
    }
};

// Parses `line` against `argTemplate` by the rules of the ReadArgs of AROS
// i386 as installed, ABI v0, and where AROS is wrong by sound ones (see
// docs/readargs.md): a word that names a still free item (or a /M item) is
// its keyword, any other word or quoted text fills the next free item that
// takes a value without a keyword. `line` is the command line without the
// line feed that ends it on AROS. `slots` holds one value per template
// item; on entry the caller's defaults (a /T item toggles its default), on
// success the results:
//   /S, /T      DOSTRUE (-1) when set, 0 otherwise
//   /N          address of a LONG in `storage`
//   /M          address of a null-terminated array of texts (of LONG
//               addresses with /N) in `storage`
//   otherwise   address of a zero-terminated text in `storage`
// Items not given keep their value from entry. Returns 0 or the dos error
// code. A "=" where no value may stand (ERROR_BAD_TEMPLATE), a quote left
// open (ERROR_LINE_TOO_LONG) and a keyword without its value
// (ERROR_KEY_NEEDS_ARG) fail where they stand; the rest once the whole
// line is read, in this order: a word no item takes (ERROR_TOO_MANY_ARGS),
// a required item left free (ERROR_REQUIRED_ARG_MISSING, or
// ERROR_TOO_MANY_ARGS for one only its keyword can fill), a /N value that
// is no number (ERROR_BAD_NUMBER). On an error the slots may be partly
// written.
// Allocates from the C++ heap and may throw std::bad_alloc.
LONG ParseArguments(std::string_view argTemplate, std::string_view line, std::span<IPTR> slots,
                    ArgStorage& storage);

}  // namespace hosted::dos
