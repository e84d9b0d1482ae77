/*
 * Compares a text with a pattern position by position, after their lengths agree: "12:05" fits
 * "dd:dd", "2:05" does not.
 */
#include "output.h"

#include <cctype>

namespace testsupport {

bool MatchesShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace testsupport
