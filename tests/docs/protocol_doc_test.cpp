// The record tables in docs/protocol.md are what daemon implementers read;
// this test holds them to the layouts the programs are compiled with.
#include <controlrequest.h>
#include <logrecord.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FieldLayout {
    std::size_t offset;
    std::size_t size;
};

using Layout = std::map<std::string, FieldLayout>;

#define MEMBER_SIZE(type, member) sizeof(static_cast<type*>(nullptr)->member)

Layout MessageFields(std::size_t base) {
    const std::size_t node = base + offsetof(Message, mn_Node);
    return {
        {"ln_Succ", {node + offsetof(Node, ln_Succ), MEMBER_SIZE(Node, ln_Succ)}},
        {"ln_Pred", {node + offsetof(Node, ln_Pred), MEMBER_SIZE(Node, ln_Pred)}},
        {"ln_Name", {node + offsetof(Node, ln_Name), MEMBER_SIZE(Node, ln_Name)}},
        {"ln_Type", {node + offsetof(Node, ln_Type), MEMBER_SIZE(Node, ln_Type)}},
        {"ln_Pri", {node + offsetof(Node, ln_Pri), MEMBER_SIZE(Node, ln_Pri)}},
        {"mn_ReplyPort", {base + offsetof(Message, mn_ReplyPort), MEMBER_SIZE(Message, mn_ReplyPort)}},
        {"mn_Length", {base + offsetof(Message, mn_Length), MEMBER_SIZE(Message, mn_Length)}},
    };
}

Layout ControlRequestLayout() {
    Layout layout = MessageFields(offsetof(ControlRequest, Msg));
#define FIELD(name) layout[#name] = {offsetof(ControlRequest, name), MEMBER_SIZE(ControlRequest, name)}
    FIELD(RequestKind);
    FIELD(CommandCode);
    FIELD(RequestArgument);
    FIELD(ResultText);
    FIELD(ResultNumber);
    FIELD(ResultStatus);
#undef FIELD
    return layout;
}

Layout LogRecordLayout() {
    Layout layout = MessageFields(offsetof(LogRecord, Msg));
#define FIELD(name) layout[#name] = {offsetof(LogRecord, name), MEMBER_SIZE(LogRecord, name)}
    FIELD(SenderPrivate);
    FIELD(LogLevel);
    FIELD(ModuleName);
    FIELD(LogText);
#undef FIELD
    return layout;
}

std::string ReadDocument() {
    std::ifstream in(std::string(SOURCE_DIR) + "/docs/protocol.md");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The part of the document under "## <heading>" up to the next "## ".
std::string Section(const std::string& document, const std::string& heading) {
    const auto start = document.find("\n## " + heading + "\n");
    if (start == std::string::npos) return {};
    const auto end = document.find("\n## ", start + 1);
    return document.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct DocumentedField {
    std::string name;
    std::size_t offset;
    std::size_t size;
};

// Rows "| field | i386 offset | i386 size | x86_64 offset | x86_64 size | ...",
// read for the configuration this test is built for.
std::vector<DocumentedField> DocumentedFields(const std::string& section) {
    static const std::regex row(R"(^\| (\w+) \| (\d+) \| (\d+) \| (\d+) \| (\d+) \|)");
    const int column = kTargetAbi ? 2 : 4;
    std::vector<DocumentedField> fields;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row))
            fields.push_back({m[1], std::stoul(m[column]), std::stoul(m[column + 1])});
    }
    return fields;
}

std::size_t DocumentedRecordSize(const std::string& section) {
    static const std::regex sizes(R"(Record size: (\d+) bytes on i386, (\d+) bytes in the 64-bit build)");
    std::smatch m;
    if (!std::regex_search(section, m, sizes)) return 0;
    return std::stoul(m[kTargetAbi ? 1 : 2]);
}

void ExpectDocumentMatches(const std::string& heading, const Layout& layout, std::size_t recordSize) {
    const std::string section = Section(ReadDocument(), heading);
    ASSERT_FALSE(section.empty()) << "no section " << heading;
    const auto fields = DocumentedFields(section);
    EXPECT_EQ(fields.size(), layout.size()) << heading << ": every field is documented once";
    for (const auto& field : fields) {
        const auto it = layout.find(field.name);
        ASSERT_NE(it, layout.end()) << heading << ": documented field " << field.name << " is not in the record";
        EXPECT_EQ(field.offset, it->second.offset) << heading << "." << field.name << " offset";
        EXPECT_EQ(field.size, it->second.size) << heading << "." << field.name << " size";
    }
    EXPECT_EQ(DocumentedRecordSize(section), recordSize) << heading << " record size";
}

TEST(ProtocolDocument, ControlRequestTableMatchesTheCompiledRecord) {
    ExpectDocumentMatches("ControlRequest", ControlRequestLayout(), sizeof(ControlRequest));
}

TEST(ProtocolDocument, LogRecordTableMatchesTheCompiledRecord) {
    ExpectDocumentMatches("LogRecord", LogRecordLayout(), sizeof(LogRecord));
}

}  // namespace
