/*
 * Reads a document whole, cuts out the text under one heading and splits a table row into cells.
 * The functions share no state, and a file that cannot be opened reads as an empty string.
 */
#include "documents.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::string ReadSourceFile(const std::string& path) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Section(const std::string& document, const std::string& heading) {
    // The newlines on both sides make the heading match a whole line, never a part of a longer
    // one.
    const auto start = document.find("\n" + heading + "\n");
    if (start == std::string::npos) return {};
    const std::string level = heading.substr(0, heading.find(' '));
    // A heading of the same or a higher level: a line of at most as many "#".
    for (auto at = document.find("\n#", start + 1); at != std::string::npos; at = document.find("\n#", at + 1)) {
        const auto marks = document.find_first_not_of('#', at + 1) - (at + 1);
        // For "## LogRecord" the level is two marks: "### Fields" has three and stays inside the
        // section, "## Next" has two and ends it.
        if (marks <= level.size() && document[at + 1 + marks] == ' ') return document.substr(start, at - start);
    }
    return document.substr(start);
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    if (line.size() < 2 || line.front() != '|') return cells;
    std::istringstream row(line.substr(1));
    // For "| a | b |" the leading bar is already gone, so this reads " a " and " b " and adds no
    // empty cell after the last bar.
    for (std::string cell; std::getline(row, cell, '|');) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

}  // namespace testsupport
