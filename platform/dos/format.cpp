// WriteFormatted: the platform's printf rules, written piece by piece.
#include "format.h"

#include <cstring>
#include <string_view>

namespace hosted::dos {

namespace {

struct Conversion {
    bool leftJustify = false;
    bool zeroPad = false;
    bool isLong = false;
    LONG width = 0;
    LONG precision = -1;  // none
    char type = '\0';
};

// Counts what it writes to one stream, and whether a write failed.
struct Writer {
    std::FILE* out;
    LONG written = 0;
    bool failed = false;

    void Put(std::string_view text) {
        if (!text.empty()) {
            if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) failed = true;
            written += static_cast<LONG>(text.size());
        }
    }

    void Repeat(char c, LONG count) {
        constexpr LONG kBlock = 16;
        char block[kBlock];
        std::memset(block, c, sizeof block);
        for (; count > 0; count -= kBlock) {
            Put(std::string_view(block, static_cast<std::size_t>(count < kBlock ? count : kBlock)));
        }
    }
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Widths and precisions stop growing here, so that a long run of digits
// in a format cannot overflow the count.
constexpr LONG kMaxFieldSize = 0xFFFF;

// Reads the decimal digits at `*p` into a count of at most kMaxFieldSize.
LONG ReadCount(CONST_STRPTR& p) {
    LONG count = 0;
    for (; IsDigit(*p); ++p) {
        count = count * 10 + (*p - '0');
        if (count > kMaxFieldSize) count = kMaxFieldSize;
    }
    return count;
}

// Reads flags, width, precision and length after the "%" at `*cursor`;
// leaves `*cursor` after the conversion character.
Conversion ReadConversion(CONST_STRPTR* cursor) {
    Conversion conversion;
    CONST_STRPTR p = *cursor;
    for (; *p == '-' || *p == '0'; ++p) {
        conversion.leftJustify = conversion.leftJustify || *p == '-';
        conversion.zeroPad = conversion.zeroPad || *p == '0';
    }
    conversion.width = ReadCount(p);
    if (*p == '.') {
        ++p;
        conversion.precision = ReadCount(p);
    }
    if (*p == 'l') {
        conversion.isLong = true;
        ++p;
    }
    conversion.type = *p;
    if (*p != '\0') {
        ++p;
    }
    *cursor = p;
    return conversion;
}

// `body` padded to the width: spaces on the left, or on the right with
// "-"; zeros go between the sign and the digits of a number.
void PutPadded(Writer& writer, const Conversion& conversion, std::string_view sign,
               std::string_view body, bool isNumber) {
    const LONG padding = conversion.width - static_cast<LONG>(sign.size() + body.size());
    if (conversion.leftJustify) {
        writer.Put(sign);
        writer.Put(body);
        writer.Repeat(' ', padding);
    } else if (conversion.zeroPad && isNumber) {
        writer.Put(sign);
        writer.Repeat('0', padding);
        writer.Put(body);
    } else {
        writer.Repeat(' ', padding);
        writer.Put(sign);
        writer.Put(body);
    }
}

// Digits of `value` in base 10 or 16 at the end of `buffer`.
std::string_view Digits(ULONG value, ULONG base, bool upperCase, char (&buffer)[12]) {
    const char* digitSet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char* start = buffer + sizeof buffer;
    do {
        *--start = digitSet[value % base];
        value /= base;
    } while (value != 0);
    return std::string_view(start, static_cast<std::size_t>(buffer + sizeof buffer - start));
}

void PutNumber(Writer& writer, const Conversion& conversion, IPTR raw) {
    char buffer[12];
    const auto bits32 = static_cast<ULONG>(raw);
    if (conversion.type == 'd') {
        const LONG value = conversion.isLong ? static_cast<LONG>(bits32)
                                             : static_cast<LONG>(static_cast<WORD>(bits32));
        // The magnitude as unsigned, so that the most negative LONG fits.
        const ULONG magnitude = value < 0 ? 0U - static_cast<ULONG>(value) : static_cast<ULONG>(value);
        PutPadded(writer, conversion, value < 0 ? "-" : "", Digits(magnitude, 10, false, buffer), true);
        return;
    }
    const ULONG value = conversion.isLong ? bits32 : static_cast<UWORD>(bits32);
    const ULONG base = conversion.type == 'u' ? 10 : 16;
    PutPadded(writer, conversion, "", Digits(value, base, conversion.type == 'X', buffer), true);
}

void PutString(Writer& writer, const Conversion& conversion, IPTR raw) {
    const char* text = raw == 0 ? "(null)" : reinterpret_cast<const char*>(raw);
    // A precision bounds how far the text is read: it need not end there.
    const std::size_t length = conversion.precision < 0
                                   ? std::strlen(text)
                                   : strnlen(text, static_cast<std::size_t>(conversion.precision));
    PutPadded(writer, conversion, "", std::string_view(text, length), false);
}

}  // namespace

LONG WriteFormatted(std::FILE* out, CONST_STRPTR format, const IPTR* argv) {
    Writer writer{out};
    std::size_t nextArg = 0;
    const auto takeArg = [&]() -> IPTR { return argv == nullptr ? 0 : argv[nextArg++]; };
    CONST_STRPTR p = format;
    while (*p != '\0') {
        CONST_STRPTR percent = std::strchr(p, '%');
        if (percent == nullptr) {
            writer.Put(p);
            break;
        }
        writer.Put(std::string_view(p, static_cast<std::size_t>(percent - p)));
        CONST_STRPTR cursor = percent + 1;
        const Conversion conversion = ReadConversion(&cursor);
        switch (conversion.type) {
        case 'd':
        case 'u':
        case 'x':
        case 'X':
            PutNumber(writer, conversion, takeArg());
            break;
        case 's':
            PutString(writer, conversion, takeArg());
            break;
        case 'c': {
            const char c = static_cast<char>(takeArg());
            PutPadded(writer, conversion, "", std::string_view(&c, 1), false);
            break;
        }
        case '%':
            writer.Put("%");
            break;
        default:
            writer.Put(std::string_view(percent, static_cast<std::size_t>(cursor - percent)));
            break;
        }
        p = cursor;
    }
    return writer.failed ? -1 : writer.written;
}

}  // namespace hosted::dos
