// The record tables in docs/protocol.md are what daemon implementers read;
// this test holds them to the layouts the programs are compiled with.
#include <controlrequest.h>
#include <logrecord.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "documents.h"

namespace {

using testsupport::Cells;
using testsupport::ReadSourceFile;
using testsupport::Section;

// Both figures are in bytes, and the offset counts from the start of the whole record, not from
// the struct a field is nested in.
struct FieldLayout {
    std::size_t offset;
    std::size_t size;
};

using Layout = std::map<std::string, FieldLayout>;

// The operand of sizeof is never evaluated, so the null pointer is not dereferenced; it only names
// the member's type.
#define MEMBER_SIZE(type, member) sizeof(static_cast<type*>(nullptr)->member)

// `base` is where the Message sits inside the record. The fields of its nested Node are flattened
// into the same map, so ln_Type, for instance, is found at base + mn_Node + ln_Type.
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
// The stringized member name becomes the map key, so the document has to spell a field exactly as
// the struct does. The macro is undefined afterwards because LogRecordLayout defines its own for
// another type.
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

std::string ReadDocument() { return ReadSourceFile("docs/protocol.md"); }

struct DocumentedField {
    std::string name;
    std::size_t offset;
    std::size_t size;
};

// Digits only: an empty cell, a sign or a blank is refused, which keeps text that std::stoul
// cannot parse away from it.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Rows "| field | i386 offset | i386 size | x86_64 offset | x86_64 size | ...",
// read for the configuration this test is built for.
std::vector<DocumentedField> DocumentedFields(const std::string& section) {
    // Cell 0 is the name, cells 1 and 2 the i386 pair, cells 3 and 4 the x86_64 pair; the size is
    // read from column + 1.
    const std::size_t column = kTargetAbi ? 1 : 3;
    std::vector<DocumentedField> fields;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        const auto cells = Cells(line);
        // Headings, separator rows and prose fail this test and are skipped. All four figures must
        // be numbers, including the pair this build does not compare.
        if (cells.size() < 5 || !IsNumber(cells[1]) || !IsNumber(cells[2]) || !IsNumber(cells[3]) ||
            !IsNumber(cells[4]))
            continue;
        fields.push_back({cells[0], std::stoul(cells[column]), std::stoul(cells[column + 1])});
    }
    return fields;
}

// The figure from "Record size: N bytes on i386, M bytes in the 64-bit build".
std::size_t DocumentedRecordSize(const std::string& section) {
    const std::string lead = "Record size: ";
    const auto at = section.find(lead);
    // No record has size 0, so returning it makes the caller's size comparison fail.
    if (at == std::string::npos) return 0;
    std::istringstream words(section.substr(at + lead.size()));
    std::size_t i386Size = 0;
    std::size_t wideSize = 0;
    std::string bytes, on, abi;
    // Extraction splits at blanks, so the comma stays attached and the word compared below is
    // "i386,". If a number fails to parse, the words after it stay empty and the check returns 0.
    words >> i386Size >> bytes >> on >> abi >> wideSize;
    if (bytes != "bytes" || abi != "i386,") return 0;
    return kTargetAbi ? i386Size : wideSize;
}

// Returns void because the ASSERT macros leave the function with a plain return.
void ExpectDocumentMatches(const std::string& heading, const Layout& layout, std::size_t recordSize) {
    const std::string section = Section(ReadDocument(), "## " + heading);
    ASSERT_FALSE(section.empty()) << "no section " << heading;
    const auto fields = DocumentedFields(section);
    // The loop visits only documented rows, so a table that lacks a row is noticed by this count.
    EXPECT_EQ(fields.size(), layout.size()) << heading << ": every field is documented once";
    for (const auto& field : fields) {
        const auto it = layout.find(field.name);
        // Has to stop here rather than carry on, since the lines below dereference `it`.
        ASSERT_NE(it, layout.end()) << heading << ": documented field " << field.name << " is not in the record";
        EXPECT_EQ(field.offset, it->second.offset) << heading << "." << field.name << " offset";
        EXPECT_EQ(field.size, it->second.size) << heading << "." << field.name << " size";
    }
    // The compiled figure is a sizeof, so it includes any padding after the last field.
    EXPECT_EQ(DocumentedRecordSize(section), recordSize) << heading << " record size";
}

TEST(ProtocolDocument, ControlRequestTableMatchesTheCompiledRecord) {
    ExpectDocumentMatches("ControlRequest", ControlRequestLayout(), sizeof(ControlRequest));
}

TEST(ProtocolDocument, LogRecordTableMatchesTheCompiledRecord) {
    ExpectDocumentMatches("LogRecord", LogRecordLayout(), sizeof(LogRecord));
}

}  // namespace
