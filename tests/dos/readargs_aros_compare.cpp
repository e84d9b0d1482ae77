// Holds what AROS's own ReadArgs answered for each row of the case table
// (the output of readargs_aros, "<row>: <shown>" lines and "end") against
// the table, and names every row where the two disagree.
//   readargs_aros_compare FILE
// Ends with 0 when every row agrees, 1 when one does not or the output is
// incomplete, 2 when FILE cannot be read.
#include "readargs_cases.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

namespace {

using readargs_cases::Case;
using readargs_cases::kCases;

std::string Escaped(std::string_view text) {
    readargs_cases::ShownText shown;
    shown.AddEscaped(text);
    return std::string(shown.View());
}

struct Answers {
    std::map<std::size_t, std::string> byRow;
    bool ended = false;  // the "end" line came
    std::size_t malformed = 0;
};

Answers ReadAnswers(std::istream& in) {
    Answers answers;
    for (std::string line; std::getline(in, line);) {
        if (line == "end") {
            answers.ended = true;
            break;
        }
        std::size_t row = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), row);
        const std::string_view tail(rest, static_cast<std::size_t>(line.data() + line.size() - rest));
        if (error != std::errc() || !tail.starts_with(": ")) {
            ++answers.malformed;
            continue;
        }
        answers.byRow[row] = tail.substr(2);
    }
    return answers;
}

std::string Describe(std::size_t row, const Case& c) {
    return "row " + std::to_string(row) + " (template \"" + Escaped(c.argTemplate) + "\", line \"" +
           Escaped(c.line) + "\")";
}

// The rows AROS answers otherwise than the table, or leaves unanswered.
int CountDisagreements(const Answers& answers) {
    int disagreements = 0;
    for (std::size_t row = 0; row < std::size(kCases); ++row) {
        const Case& c = kCases[row];
        const auto found = answers.byRow.find(row);
        if (found == answers.byRow.end()) {
            std::cout << Describe(row, c) << ": no answer from AROS\n";
            ++disagreements;
            continue;
        }
        const std::string& aros = found->second;
        if (c.aros != nullptr) {
            // A row where AROS is known to be wrong: its known answer is
            // expected, and a change is worth a look.
            if (aros != c.aros) {
                std::cout << Describe(row, c) << ": AROS was known to answer \"" << c.aros
                          << "\" (the table says \"" << c.expected << "\"), now \"" << aros << "\"\n";
                ++disagreements;
            }
        } else if (aros != c.expected) {
            std::cout << Describe(row, c) << ": the table says \"" << c.expected << "\", AROS \""
                      << aros << "\"\n";
            ++disagreements;
        }
    }
    for (const auto& [row, aros] : answers.byRow) {
        if (row >= std::size(kCases)) {
            std::cout << "row " << row << ": AROS answers \"" << aros << "\" to a row the table lacks\n";
            ++disagreements;
        }
    }
    return disagreements;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: readargs_aros_compare FILE\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "readargs_aros_compare: cannot read " << argv[1] << "\n";
        return 2;
    }
    const Answers answers = ReadAnswers(in);
    int disagreements = CountDisagreements(answers);
    if (!answers.ended) {
        std::cout << "AROS's answers end before their \"end\" line\n";
        ++disagreements;
    }
    if (answers.malformed != 0) {
        std::cout << answers.malformed << " lines of AROS's answers are not \"<row>: <answer>\"\n";
        ++disagreements;
    }
    if (disagreements != 0) {
        std::cout << disagreements << " disagreements between the " << std::size(kCases)
                  << " ReadArgs rows and AROS's ReadArgs\n";
        return 1;
    }
    std::cout << "AROS's ReadArgs agrees with all " << std::size(kCases) << " ReadArgs rows\n";
    return 0;
}
