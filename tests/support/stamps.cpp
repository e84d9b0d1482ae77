/*
 * Turns the clock reading at the start of a line into milliseconds since midnight, with -1 for
 * anything malformed or out of range. IsStampedLine builds on it to check a line whose time is not
 * known beforehand.
 */
#include "stamps.h"

namespace testsupport {

long StampOf(std::string_view line) {
    constexpr std::string_view shape = "00:00:00.000";
    static_assert(shape.size() == kStampSize);
    if (line.size() < shape.size()) return -1;
    long fields[4] = {};
    int field = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        // A "0" in the shape stands for a digit; any other character must match exactly and moves
        // on to the next field.
        if (shape[i] != '0') {
            if (line[i] != shape[i]) return -1;
            ++field;
        } else if (!digit) {
            return -1;
        } else {
            fields[field] = fields[field] * 10 + (line[i] - '0');
        }
    }
    const auto [hours, minutes, seconds, millis] = fields;
    if (hours >= 24 || minutes >= 60 || seconds >= 60) return -1;
    // For 01:02:03.004 the fields are 1, 2, 3 and 4, which gives 3723 seconds and so 3723004.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
}

bool IsStampedLine(std::string_view line, std::string_view rest) {
    // StampOf must come first: it refuses lines shorter than a stamp, for which substr could
    // throw.
    return StampOf(line) >= 0 && line.substr(kStampSize) == rest;
}

bool MatchesShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace testsupport
