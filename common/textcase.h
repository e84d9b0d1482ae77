// Texts compared without regard to case: how ReadArgs matches a keyword and
// how the stand-ins match a command name (the letters a-z stand for A-Z;
// every other byte only for itself). Header-only and constexpr, so that the
// hosted platform, the AROS build and constant expressions take it as it
// is.
#pragma once
#include <cstddef>
#include <string_view>

constexpr char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperCase(a[i]) != UpperCase(b[i])) return false;
    return true;
}
