// AmigaDOS template semantics for ReadArgs, as a pure function of the
// template and the command line.
#include "readargs_parse.h"

#include <common/textcase.h>
#include <dos/dos.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace hosted::dos {

namespace {

constexpr IPTR kDosTrue = static_cast<IPTR>(static_cast<SIPTR>(-1));

bool SetModifier(TemplateItem& item, char modifier) {
    switch (UpperCase(modifier)) {
    case 'S': item.isSwitch = true; return true;
    case 'T': item.isToggle = true; return true;
    case 'K': item.needsKeyword = true; return true;
    case 'N': item.isNumber = true; return true;
    case 'A': item.isRequired = true; return true;
    case 'M': item.isMultiple = true; return true;
    case 'F': item.isRestOfLine = true; return true;
    default: return false;
    }
}

// One template item: "NAME=ALIAS/X/Y".
LONG ParseTemplateItem(std::string_view text, TemplateItem& item) {
    const std::size_t slash = text.find('/');
    item.names = text.substr(0, slash);
    // No name may be empty.
    if (item.names.empty() || item.names.front() == '=' || item.names.back() == '=' ||
        item.names.find("==") != std::string_view::npos) {
        return ERROR_BAD_TEMPLATE;
    }
    if (slash == std::string_view::npos) {
        return 0;
    }
    std::string_view modifiers = text.substr(slash);
    // Each modifier is exactly one letter after a slash.
    while (!modifiers.empty()) {
        if (modifiers.size() < 2 || modifiers[0] != '/' || !SetModifier(item, modifiers[1])) {
            return ERROR_BAD_TEMPLATE;
        }
        modifiers.remove_prefix(2);
    }
    return 0;
}

}  // namespace

LONG ParseTemplate(std::string_view argTemplate, std::vector<TemplateItem>& items) {
    items.clear();
    if (argTemplate.empty()) {
        return 0;
    }
    items.reserve(static_cast<std::size_t>(std::count(argTemplate.begin(), argTemplate.end(), ',')) + 1);
    bool seenMultiple = false;
    while (true) {
        const std::size_t comma = argTemplate.find(',');
        TemplateItem item;
        if (const LONG error = ParseTemplateItem(argTemplate.substr(0, comma), item); error != 0) {
            return error;
        }
        if (item.isMultiple && seenMultiple) {
            return ERROR_BAD_TEMPLATE;
        }
        seenMultiple = seenMultiple || item.isMultiple;
        items.push_back(std::move(item));
        if (comma == std::string_view::npos) {
            return 0;
        }
        argTemplate.remove_prefix(comma + 1);
    }
}

LONG FindTemplateItem(std::span<const TemplateItem> items, std::string_view keyword) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string_view names = items[i].names;
        while (true) {
            const std::size_t equals = names.find('=');
            if (EqualsIgnoringCase(names.substr(0, equals), keyword)) {
                return static_cast<LONG>(i);
            }
            if (equals == std::string_view::npos) {
                break;
            }
            names.remove_prefix(equals + 1);
        }
    }
    return -1;
}

namespace {

// What dos ReadItem finds where an item begins.
enum class ItemKind {
    Nothing,   // the line's end: its last character, a line feed, or a ";" comment
    Unquoted,  // a word
    Quoted,    // a "..." text, which is never a keyword
    Equals,    // a "=" standing where an item begins
    Error,     // a quote that is never closed
};

struct Item {
    ItemKind kind = ItemKind::Nothing;
    std::string text;
    std::size_t end = 0;  // offset just after the word's last character or the closing quote
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char EscapedChar(char c) {
    switch (UpperCase(c)) {
    case 'N': return '\n';
    case 'E': return '\x1b';
    default: return c;  // '*"' gives a quote, "**" a star
    }
}

// Reads the items of a line one after the other, by ReadItem's rules.
class ItemReader {
public:
    explicit ItemReader(std::string_view line) : line_(line) {}

    // The next item. An unquoted word ends at a blank, a "=" or the line's
    // end, and a "=" that ends it is consumed with it, so "KEY=value" reads
    // as "KEY value", and "TIME=" at the line's end as "TIME", as AROS i386
    // as installed (ABI v0) and AmigaOS read it. A ";" where an item
    // begins makes the rest of the line a comment; a line feed ends the
    // line.
    Item Next() {
        SkipBlanks();
        Item item;
        if (AtLineEnd()) {
            pos_ = line_.size();
            return item;
        }
        if (line_[pos_] == '=') {
            ++pos_;
            item.kind = ItemKind::Equals;
            return item;
        }
        if (line_[pos_] == '"') {
            item.kind = ReadQuoted(item.text) ? ItemKind::Quoted : ItemKind::Error;
            item.end = pos_;
            return item;
        }
        item.kind = ItemKind::Unquoted;
        while (pos_ < line_.size() && !IsBlank(line_[pos_]) && line_[pos_] != '=' &&
               line_[pos_] != '\n') {
            item.text += line_[pos_++];
        }
        item.end = pos_;
        if (pos_ < line_.size() && line_[pos_] == '=') {
            ++pos_;
        }
        return item;
    }

    // Passes over one "=" standing before a keyword's value: "KEY = value".
    // True when there was one.
    bool SkipEquals() {
        SkipBlanks();
        if (pos_ < line_.size() && line_[pos_] == '=') {
            ++pos_;
            return true;
        }
        return false;
    }

    // The line from `offset` up to a line feed or its end, as it stands,
    // blanks and all. Consumes the line.
    std::string_view RestFrom(std::size_t offset) {
        const std::string_view rest = line_.substr(offset);
        pos_ = line_.size();
        return rest.substr(0, rest.find('\n'));
    }

private:
    void SkipBlanks() {
        while (pos_ < line_.size() && IsBlank(line_[pos_])) {
            ++pos_;
        }
    }

    bool AtLineEnd() const {
        return pos_ >= line_.size() || line_[pos_] == '\n' || line_[pos_] == ';';
    }

    // From the opening quote at pos_ to its closing quote, with "*"
    // escapes. False when the line ends first.
    bool ReadQuoted(std::string& text) {
        ++pos_;
        while (pos_ < line_.size() && line_[pos_] != '\n') {
            const char c = line_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c == '*' && pos_ < line_.size() && line_[pos_] != '\n') {
                text += EscapedChar(line_[pos_++]);
            } else {
                text += c;
            }
        }
        return false;
    }

    std::string_view line_;
    std::size_t pos_ = 0;
};

// A whole number: blanks, an optional sign and at least one decimal digit,
// within 32 bits.
bool ParseNumber(std::string_view text, LONG& value) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t{INT32_MAX} + 1) {
            return false;
        }
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) {
        return false;
    }
    value = static_cast<LONG>(signedValue);
    return true;
}

// Parse state of one call. The line is read to its end first; the values
// are written to the slots only then, so that the failures found at the
// end come in AROS's order: a word no item takes, a required item left
// free, a number that is none.
struct ArgParser {
    std::span<const TemplateItem> items;
    std::span<IPTR> slots;
    ArgStorage& storage;
    std::vector<bool> filled;
    std::vector<std::string> values;                  // the value of each other item
    std::vector<std::vector<std::string>> multiples;  // the values of a /M item
    bool wordLeftOver = false;

    bool TakesPositional(std::size_t index) const {
        const TemplateItem& item = items[index];
        return !item.isSwitch && !item.isToggle && !item.needsKeyword &&
               (!filled[index] || item.isMultiple);
    }

    std::optional<std::size_t> NextPositional() const {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (TakesPositional(i)) {
                return i;
            }
        }
        return std::nullopt;
    }

    // The item that `item` is the keyword of, or -1. A word is a keyword
    // only while its item is still free, or takes more values (/M): said
    // again, the keyword of a filled item is a plain value, so "TIME TIME"
    // has one word too many.
    LONG KeywordOf(const Item& item) const {
        if (item.kind != ItemKind::Unquoted) {
            return -1;
        }
        const LONG index = FindTemplateItem(items, item.text);
        if (index < 0) {
            return -1;
        }
        const auto i = static_cast<std::size_t>(index);
        return !filled[i] || items[i].isMultiple ? index : -1;
    }

    // Keeps one value for the item at `index`.
    void Keep(std::size_t index, std::string text) {
        filled[index] = true;
        if (items[index].isMultiple) {
            multiples[index].push_back(std::move(text));
        } else {
            values[index] = std::move(text);
        }
    }

    // The value of an item, with all the rest of the line after it for /F.
    std::string ValueOf(std::size_t index, const Item& value, ItemReader& reader) const {
        std::string text = value.text;
        if (items[index].isRestOfLine) {
            text += reader.RestFrom(value.end);
        }
        return text;
    }

    // A /A item after the /M one that no word reached takes the last word
    // of the /M item instead, as in "FROM/M,TO/A"; a /M/A item keeps one.
    void LendMultipleToRequired() {
        for (std::size_t m = 0; m < items.size(); ++m) {
            if (!items[m].isMultiple) {
                continue;
            }
            for (std::size_t i = items.size(); i-- > m + 1;) {
                const TemplateItem& item = items[i];
                if (item.isRequired && !filled[i] && !item.needsKeyword && !item.isSwitch &&
                    !item.isToggle && multiples[m].size() > (items[m].isRequired ? 1U : 0U)) {
                    values[i] = std::move(multiples[m].back());
                    filled[i] = true;
                    multiples[m].pop_back();
                }
            }
        }
    }

    // The last required item left free decides: one that only its keyword
    // can fill (/K, /S, /T) makes it a word missing from the line (118),
    // any other a required argument missing (116).
    LONG CheckRequired() const {
        for (std::size_t i = items.size(); i-- > 0;) {
            const TemplateItem& item = items[i];
            if (item.isRequired && !filled[i]) {
                return item.needsKeyword || item.isSwitch || item.isToggle ? ERROR_TOO_MANY_ARGS
                                                                          : ERROR_REQUIRED_ARG_MISSING;
            }
        }
        return 0;
    }

    // The slot value of one text: the address of its number for /N, of
    // the text itself otherwise; none for a number that is none.
    std::optional<IPTR> Stored(const TemplateItem& item, const std::string& text) {
        if (!item.isNumber) {
            return reinterpret_cast<IPTR>(storage.texts.emplace_back(text).data());
        }
        LONG number = 0;
        if (!ParseNumber(text, number)) {
            return std::nullopt;
        }
        return reinterpret_cast<IPTR>(&storage.numbers.emplace_back(number));
    }

    // The slot value of a /M item: a null-terminated array.
    std::optional<IPTR> StoredArray(const TemplateItem& item, const std::vector<std::string>& texts) {
        std::vector<IPTR>& array = storage.arrays.emplace_back();
        for (const std::string& text : texts) {
            const std::optional<IPTR> value = Stored(item, text);
            if (!value) {
                return std::nullopt;
            }
            array.push_back(*value);
        }
        array.push_back(0);
        return reinterpret_cast<IPTR>(array.data());
    }

    LONG StoreValues() {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const TemplateItem& item = items[i];
            if (!filled[i] || item.isSwitch || item.isToggle ||
                (item.isMultiple && multiples[i].empty())) {
                continue;
            }
            const std::optional<IPTR> value =
                item.isMultiple ? StoredArray(item, multiples[i]) : Stored(item, values[i]);
            if (!value) {
                return ERROR_BAD_NUMBER;
            }
            slots[i] = *value;
        }
        return 0;
    }

    // The keyword of item `index` was read. A switch takes no value; any
    // other item takes the next item of the line, one "=" may stand
    // between them. Its value missing is 117, except after such a "=":
    // there the line's end leaves the item as it was, and an open quote is
    // the line's fault (120).
    LONG TakeKeyword(std::size_t index, ItemReader& reader) {
        const TemplateItem& item = items[index];
        if (item.isSwitch || item.isToggle) {
            slots[index] = item.isToggle && slots[index] != 0 ? 0 : kDosTrue;
            filled[index] = true;
            return 0;
        }
        const bool afterEquals = reader.SkipEquals();
        const Item value = reader.Next();
        switch (value.kind) {
        case ItemKind::Nothing: return afterEquals ? 0 : ERROR_KEY_NEEDS_ARG;
        case ItemKind::Equals: return ERROR_BAD_TEMPLATE;
        case ItemKind::Error: return afterEquals ? ERROR_LINE_TOO_LONG : ERROR_KEY_NEEDS_ARG;
        case ItemKind::Unquoted:
        case ItemKind::Quoted: break;
        }
        Keep(index, ValueOf(index, value, reader));
        return 0;
    }

    // A value that is no keyword goes to the next item that takes one; a
    // word that none takes is remembered for the line's end.
    void TakePositional(const Item& value, ItemReader& reader) {
        const std::optional<std::size_t> index = NextPositional();
        if (!index) {
            wordLeftOver = true;
            return;
        }
        Keep(*index, ValueOf(*index, value, reader));
    }

    LONG Finish() {
        if (wordLeftOver) {
            return ERROR_TOO_MANY_ARGS;
        }
        LendMultipleToRequired();
        if (const LONG error = CheckRequired(); error != 0) {
            return error;
        }
        return StoreValues();
    }

    LONG Run(ItemReader& reader) {
        while (true) {
            const Item item = reader.Next();
            switch (item.kind) {
            case ItemKind::Nothing: return Finish();
            // A "=" that follows no keyword taking a value: dos calls the
            // template bad.
            case ItemKind::Equals: return ERROR_BAD_TEMPLATE;
            // dos reports every failure of ReadItem, an open quote too,
            // as a line it cannot take.
            case ItemKind::Error: return ERROR_LINE_TOO_LONG;
            case ItemKind::Unquoted:
            case ItemKind::Quoted: break;
            }
            if (const LONG keyword = KeywordOf(item); keyword >= 0) {
                if (const LONG error = TakeKeyword(static_cast<std::size_t>(keyword), reader);
                    error != 0) {
                    return error;
                }
            } else {
                TakePositional(item, reader);
            }
        }
    }
};

}  // namespace

LONG ParseArguments(std::string_view argTemplate, std::string_view line, std::span<IPTR> slots,
                    ArgStorage& storage) {
    std::vector<TemplateItem> items;
    if (const LONG error = ParseTemplate(argTemplate, items); error != 0) {
        return error;
    }
    if (items.size() != slots.size()) {
        return ERROR_BAD_TEMPLATE;
    }
    ArgParser parser{items,
                     slots,
                     storage,
                     std::vector<bool>(items.size(), false),
                     std::vector<std::string>(items.size()),
                     std::vector<std::vector<std::string>>(items.size()),
                     false};
    ItemReader reader(line);
    return parser.Run(reader);
}

}  // namespace hosted::dos
