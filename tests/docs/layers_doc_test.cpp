// The layers of the hosted machine, as docs/architecture.md writes them
// down: every file of platform/machine has a row, and no file includes one
// of a layer above its own, nor anything of platform/process or
// platform/exec, which stand on it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "documents.h"

namespace {

using testsupport::Cells;
using testsupport::ReadSourceFile;
using testsupport::Section;

// The layer of each file named in the table, by the number its row starts
// its layer with.
std::map<std::string, int> DocumentedLayers() {
    const std::string section =
        Section(ReadSourceFile("docs/architecture.md"), "## The layers of the hosted machine");
    std::map<std::string, int> layers;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> cells = Cells(line);
        if (cells.size() != 3 || cells[1].empty() || !std::isdigit(static_cast<unsigned char>(cells[1][0]))) continue;
        // Each name between backquotes.
        const std::string& files = cells[0];
        for (std::size_t open = files.find('`'); open != std::string::npos; open = files.find('`', open)) {
            const std::size_t close = files.find('`', open + 1);
            if (close == std::string::npos) break;
            layers[files.substr(open + 1, close - open - 1)] = cells[1][0] - '0';
            open = close + 1;
        }
    }
    return layers;
}

// The quoted includes of a source file.
std::vector<std::string> QuotedIncludes(const std::string& text) {
    std::vector<std::string> included;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string_view rest = line;
        const auto skipSpace = [&rest] {
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
        };
        skipSpace();
        if (!rest.starts_with('#')) continue;
        rest.remove_prefix(1);
        skipSpace();
        if (!rest.starts_with("include")) continue;
        rest.remove_prefix(7);
        skipSpace();
        if (!rest.starts_with('"')) continue;
        const std::size_t close = rest.find('"', 1);
        if (close != std::string_view::npos) included.emplace_back(rest.substr(1, close - 1));
    }
    return included;
}

// What is wrong with the includes of `file` (in layer `layer`), one line each.
std::string LayerFaults(const std::string& file, const std::string& text, int layer,
                        const std::map<std::string, int>& layers) {
    std::string faults;
    for (const std::string& included : QuotedIncludes(text)) {
        if (!included.starts_with("machine/")) {
            faults += file + " includes " + included + ", which is not of the machine\n";
            continue;
        }
        const auto found = layers.find(included.substr(8));
        if (found == layers.end())
            faults += file + " includes " + included + ", which has no layer\n";
        else if (found->second > layer)
            faults += file + " (layer " + std::to_string(layer) + ") includes " + included + " (layer " +
                      std::to_string(found->second) + ")\n";
    }
    return faults;
}

TEST(LayersDoc, MachineFilesIncludeNoLayerAboveTheirOwn) {
    const std::map<std::string, int> layers = DocumentedLayers();
    ASSERT_FALSE(layers.empty()) << "docs/architecture.md has no table of the machine's layers";
    const std::filesystem::path folder = std::filesystem::path(SOURCE_DIR) / "platform/machine";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++files;
        const auto found = layers.find(name);
        ASSERT_NE(found, layers.end()) << "platform/machine/" << name << " has no row in docs/architecture.md";
        EXPECT_EQ(LayerFaults(name, ReadSourceFile("platform/machine/" + name), found->second, layers), "");
    }
    EXPECT_EQ(files, layers.size()) << "docs/architecture.md names a file that platform/machine does not have";
}

// The check itself, on small fixtures: an include of the layer above is
// found, one of the same layer or below is not, and one of process/ is.
TEST(LayersDoc, CheckFindsAnIncludeOfALayerAbove) {
    const std::map<std::string, int> layers = {{"segment.h", 1}, {"tasks.h", 2}, {"recovery.h", 3}};
    struct Case {
        const char* what;
        const char* text;
        int layer;
        std::string faults;
    };
    const Case cases[] = {
        {"the store includes an object", "#include \"machine/tasks.h\"\n", 1,
         "x.cpp (layer 1) includes machine/tasks.h (layer 2)\n"},
        {"an object includes recovery", "#include \"machine/segment.h\"\n#include \"machine/recovery.h\"\n", 2,
         "x.cpp (layer 2) includes machine/recovery.h (layer 3)\n"},
        {"recovery includes what lies below", "#include \"machine/tasks.h\"\n#include <atomic>\n", 3, ""},
        {"the store includes the process", "  #  include \"process/process.h\"\n", 1,
         "x.cpp includes process/process.h, which is not of the machine\n"},
        {"a file with no layer", "#include \"machine/unknown.h\"\n", 3,
         "x.cpp includes machine/unknown.h, which has no layer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LayerFaults("x.cpp", c.text, c.layer, layers), c.faults);
    }
}

}  // namespace
