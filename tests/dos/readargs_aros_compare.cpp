// Holds what the own ReadArgs of an AROS line answered for each row of the
// case table (the output of readargs_aros, "<row>: <shown>" lines and
// "end") against what the table knows that line to answer, and names every
// row where the two disagree.
//   readargs_aros_compare LINE FILE
// LINE: v0 or v1. Ends with 0 when every row agrees, 1 when one does not or
// the output is incomplete, 2 on a usage error or when FILE cannot be read.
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
using readargs_cases::Line;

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

// The rows AROS answers otherwise than the table knows it to, or leaves
// unanswered.
int CountDisagreements(const Answers& answers, Line line) {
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
        const char* known = readargs_cases::AnswerOf(c, line);
        if (aros == known) continue;
        ++disagreements;
        if (known != c.expected) {
            // A row this line is known to answer otherwise than the table:
            // its known answer is expected, and a change is worth a look.
            std::cout << Describe(row, c) << ": AROS was known to answer \"" << known
                      << "\" (the table says \"" << c.expected << "\"), now \"" << aros << "\"\n";
        } else {
            std::cout << Describe(row, c) << ": the table says \"" << c.expected << "\", AROS \""
                      << aros << "\"\n";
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
    const std::string_view lineName = argc == 3 ? argv[1] : "";
    if (lineName != "v0" && lineName != "v1") {
        std::cerr << "usage: readargs_aros_compare v0|v1 FILE\n";
        return 2;
    }
    const Line line = lineName == "v0" ? Line::V0 : Line::V1;
    std::ifstream in(argv[2]);
    if (!in) {
        std::cerr << "readargs_aros_compare: cannot read " << argv[2] << "\n";
        return 2;
    }
    const Answers answers = ReadAnswers(in);
    int disagreements = CountDisagreements(answers, line);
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
                  << " ReadArgs rows and the ReadArgs of AROS " << lineName << "\n";
        return 1;
    }
    std::size_t known = 0;
    for (const Case& c : kCases) known += readargs_cases::AnswerOf(c, line) != c.expected ? 1 : 0;
    std::cout << "The ReadArgs of AROS " << lineName << " agrees with all " << std::size(kCases)
              << " ReadArgs rows, " << known << " of them by its known differences\n";
    return 0;
}
