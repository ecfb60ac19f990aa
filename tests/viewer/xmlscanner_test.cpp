#include "platform/windows1250.h"
#include "tests/support/rownames.h"
#include "viewer/valuelimit.h"
#include "viewer/xmlscanner.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Viewer {
namespace {

QString dataPath(const char* name)
{
    return QStringLiteral(LUMO_TEST_DATA "/xmlscanner/") + QString::fromUtf8(name);
}

// Windows-1250 shown as UTF-8, line breaks and tabs as escapes so that blanks stay visible.
std::string visible(const QByteArray& text)
{
    std::string out;
    for (const char c : Platform::fromWindows1250(text).toStdString()) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// A part as the scanner handed it over. The scanner keeps none, and a tag's attributes can
// only be read while it is handed over: those a test asks for are copied then.
struct RecordedPart {
    TXmlScanner::PartKind kind;
    QByteArray name;
    int nameCode;
    QByteArray content;
    std::map<QByteArray, QByteArray> attributes; // each asked for; empty where none
};

RecordedPart recorded(const TXmlScanner& scanner)
{
    return {scanner.partKind(), scanner.name(), scanner.nameCode(), scanner.content(), {}};
}

// Records every part with the attributes of the given names.
class RecordingHandler : public TXmlScanner::Handler {
public:
    explicit RecordingHandler(QByteArrayList attributeNames)
        : m_attributeNames(std::move(attributeNames))
    {}

    void onPart(TXmlScanner& scanner) override
    {
        RecordedPart part = recorded(scanner);
        for (const QByteArray& name : m_attributeNames)
            part.attributes.emplace(name, scanner.attribute(name));
        parts.push_back(std::move(part));
    }

    std::vector<RecordedPart> parts;

private:
    QByteArrayList m_attributeNames;
};

std::vector<RecordedPart> recordParts(const char* file, QByteArrayList attributeNames = {},
                                      bool normalize = true)
{
    TXmlScanner scanner;
    scanner.setNormalize(normalize);
    RecordingHandler handler(std::move(attributeNames));
    scanner.parseFile(dataPath(file), handler);
    return std::move(handler.parts);
}

// One line for a part: kind, name where it has one, [content] where it has one.
std::string dumpPart(const RecordedPart& part)
{
    using Kind = TXmlScanner::PartKind;
    std::string out;
    const QByteArray& name = part.name;
    const std::string content = "[" + visible(part.content) + "]";
    switch (part.kind) {
    case Kind::StartTag:
        out += "start " + visible(name);
        break;
    case Kind::EmptyTag:
        out += "empty " + visible(name);
        break;
    case Kind::EndTag:
        out += "end " + visible(name);
        break;
    case Kind::Text:
        out += "text " + content;
        break;
    case Kind::CData:
        out += "cdata " + content;
        break;
    case Kind::Comment:
        out += "comment " + content;
        break;
    case Kind::ProcessingInstruction:
        out += "pi " + visible(name) + " " + content;
        break;
    case Kind::DocumentType:
        out += "doctype " + visible(name);
        break;
    }
    out += "\n";
    return out;
}

// One line per part: kind, name where it has one, [content] where it has one.
std::string dumpParts(const std::vector<RecordedPart>& parts)
{
    std::string out;
    for (const RecordedPart& part : parts)
        out += dumpPart(part);
    return out;
}

// Dumps the parts as they are handed over; with `textInPtextAsIs`, it switches normalisation
// off for the text of "ptext" elements, as the DASTA reader does.
class DumpingHandler : public TXmlScanner::Handler {
public:
    explicit DumpingHandler(bool textInPtextAsIs = false) : m_textInPtextAsIs(textInPtextAsIs) {}

    void onPart(TXmlScanner& scanner) override
    {
        m_dump += dumpPart(recorded(scanner));
        if (m_textInPtextAsIs && scanner.name() == "ptext")
            scanner.setNormalize(scanner.partKind() == TXmlScanner::PartKind::EndTag);
    }

    [[nodiscard]] const std::string& dump() const { return m_dump; }

private:
    bool m_textInPtextAsIs;
    std::string m_dump;
};

struct PartsCase : TestSupport::NamedRow {
    const char* file;
    bool normalize;
    const char* expected;
};

class PartsTest : public testing::TestWithParam<PartsCase> {};

// The copies still describe the parts after the parse.
TEST_P(PartsTest, DeliversParts)
{
    EXPECT_EQ(dumpParts(recordParts(GetParam().file, {}, GetParam().normalize)),
              GetParam().expected);
}

TEST_P(PartsTest, HandsOverTheSameParts)
{
    TXmlScanner scanner;
    scanner.setNormalize(GetParam().normalize);
    DumpingHandler handler;
    scanner.parseFile(dataPath(GetParam().file), handler);
    EXPECT_EQ(handler.dump(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PartsTest,
    testing::Values(
        PartsCase{"normalised", "parts.xml", true,
                  "comment [ vzorek ]\n"
                  "start dasta\n"
                  "start is\n"
                  "text [první řádek druhý řádek]\n"
                  "end is\n"
                  "empty prazdny\n"
                  "pi zpracovani [pokyn]\n"
                  "start ptext\n"
                  "text [a b]\n"
                  "end ptext\n"
                  "cdata [  <x>  ]\n"
                  "text [t&A<x]\n"
                  "end dasta\n"},
        PartsCase{"unchanged_without_normalisation", "parts.xml", false,
                  "comment [ vzorek ]\n"
                  "start dasta\n"
                  "text [\\n  ]\n"
                  "start is\n"
                  "text [  první   řádek\\n    druhý\\třádek  ]\n"
                  "end is\n"
                  "text [\\n  ]\n"
                  "empty prazdny\n"
                  "text [\\n  ]\n"
                  "pi zpracovani [pokyn]\n"
                  "text [\\n  ]\n"
                  "start ptext\n"
                  "text [\\n  a  b\\n]\n"
                  "end ptext\n"
                  "text [\\n  ]\n"
                  "cdata [  <x>  ]\n"
                  "text [\\n  t&A<x\\n]\n"
                  "end dasta\n"},
        // A fault does not end the document. An end tag closes the innermost
        // element and goes by the name written in it.
        PartsCase{"mismatched_end_tag", "broken_mismatch.xml", true,
                  "start a\n"
                  "start b\n"
                  "text [ok]\n"
                  "end b\n"
                  "start c\n"
                  "text [text]\n"
                  "end d\n"
                  "start e\n"
                  "text [never]\n"
                  "end e\n"
                  "end a\n"},
        // The end of the file inside an element: the text it cut off is not
        // delivered.
        PartsCase{"truncated", "broken_truncated.xml", true, "start a\nstart b\n"},
        // A byte that is not UTF-8 in a file declared UTF-8 stays as it is
        // (0xE8, the Windows-1250 č), and the parts after it come.
        PartsCase{"invalid_utf8", "broken_utf8.xml", true,
                  "start a\n"
                  "start b\n"
                  "text [ok]\n"
                  "end b\n"
                  "start c\n"
                  "text [č]\n"
                  "end c\n"
                  "start d\n"
                  "text [x]\n"
                  "end d\n"
                  "end a\n"},
        // An unescaped "&" or "<" and an undeclared entity stay in the text as
        // written; an invalid character reference is passed over.
        PartsCase{"unescaped_characters_and_undeclared_entity", "recover_text.xml", true,
                  "start a\n"
                  "start b\n"
                  "text [Fyzio & Rehab]\n"
                  "end b\n"
                  "start c\n"
                  "text [<0.5]\n"
                  "end c\n"
                  "start d\n"
                  "text [x&nbsp;y & z]\n"
                  "end d\n"
                  "start e\n"
                  "text [12]\n"
                  "end e\n"
                  "start f\n"
                  "text [ok]\n"
                  "end f\n"
                  "end a\n"},
        // A control byte is passed over; a duplicate attribute does not stop the
        // file.
        PartsCase{"control_byte_and_duplicate_attribute", "recover_control_duplicate.xml", true,
                  "start a\n"
                  "start b\n"
                  "text [xy]\n"
                  "end b\n"
                  "start c\n"
                  "text [ok]\n"
                  "end c\n"
                  "end a\n"},
        // Stray end tags close the root early: the rest of the file still comes,
        // its end tags that find nothing open among it.
        PartsCase{"stray_end_tags", "recover_stray_end.xml", true,
                  "start a\n"
                  "start b\n"
                  "text [1]\n"
                  "end b\n"
                  "end x\n"
                  "end y\n"
                  "start c\n"
                  "text [2]\n"
                  "end c\n"
                  "end a\n"
                  "start d\n"
                  "text [3]\n"
                  "end d\n"},
        // The same after a byte-order mark: the rest keeps the encoding.
        PartsCase{"stray_end_tags_after_byte_order_mark", "recover_stray_end_bom.xml", true,
                  "start a\n"
                  "start b\n"
                  "text [1]\n"
                  "end b\n"
                  "end x\n"
                  "end y\n"
                  "start c\n"
                  "text [č]\n"
                  "end c\n"
                  "end a\n"
                  "start d\n"
                  "text [3]\n"
                  "end d\n"},
        // Entities declared in the document are not expanded: the references
        // stay as written. External ones are never loaded, nor the external
        // parameter entity, whose "lab" would otherwise win.
        PartsCase{"entities", "entities.xml", true,
                  "doctype a\n"
                  "start a\n"
                  "start b\n"
                  "text [&lab;]\n"
                  "end b\n"
                  "start c\n"
                  "text [&leak;]\n"
                  "end c\n"
                  "start d\n"
                  "text [x&lab;y]\n"
                  "end d\n"
                  "end a\n"},
        PartsCase{"empty_file", "empty.xml", true, ""},
        PartsCase{"missing_file", "missing.xml", true, ""}, PartsCase{"directory", "", true, ""}),
    TestSupport::RowName{});

struct LongRestCase : TestSupport::NamedRow {
    const char* head;  // the document before a long text
    const char* parts; // the parts of the head
};

class LongRestTest : public testing::TestWithParam<LongRestCase> {};

// Far more than 32,000 bytes after a stray end tag: every part after it still comes, in
// order, whatever the document's encoding.
TEST_P(LongRestTest, RestAfterStrayEndTagsIsReadWhole)
{
    const std::string text(40000, 'x');
    DumpingHandler handler;
    TXmlScanner scanner;
    scanner.parseBuffer(QByteArray(GetParam().head) + QByteArray::fromStdString(text) + "</r></c>",
                        handler);
    EXPECT_EQ(handler.dump(),
              std::string(GetParam().parts) + "text [" + text + "]\nend r\nend c\n");
}

INSTANTIATE_TEST_SUITE_P(
    Documents, LongRestTest,
    testing::Values(LongRestCase{"undeclared_utf8", "<r/></a><r/></b><r>",
                                 "empty r\nend a\nempty r\nend b\nstart r\n"},
                    LongRestCase{"declared_utf8",
                                 "<?xml version='1.0' encoding='UTF-8'?><r/></a><r/></b><r>",
                                 "empty r\nend a\nempty r\nend b\nstart r\n"},
                    LongRestCase{"declared_windows1250",
                                 "<?xml version='1.0' encoding='windows-1250'?><r/></a><r>",
                                 "empty r\nend a\nstart r\n"}),
    TestSupport::RowName{});

struct AttributeCase : TestSupport::NamedRow {
    const char* attribute;
    const char* expected; // UTF-8
};

class AttributeTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeTest, HasValue)
{
    const auto parts = recordParts("attributes.xml", {GetParam().attribute});
    ASSERT_GE(parts.size(), 2u); // the document type, then the tag
    ASSERT_EQ(parts[1].kind, TXmlScanner::PartKind::EmptyTag);
    EXPECT_EQ(parts[1].attributes.at(GetParam().attribute),
              Platform::windows1250(GetParam().expected));
}

TEST_P(AttributeTest, HasValueWhileHandedOver)
{
    // Records the attribute of the first tag, when it is handed over.
    class FirstTagHandler : public TXmlScanner::Handler {
    public:
        explicit FirstTagHandler(const char* attribute) : m_attribute(attribute) {}
        void onPart(TXmlScanner& scanner) override
        {
            if (scanner.partKind() == TXmlScanner::PartKind::EmptyTag && !m_seen) {
                m_seen = true;
                m_value = scanner.attribute(m_attribute);
            }
        }
        const char* m_attribute;
        bool m_seen = false;
        QByteArray m_value;
    } handler(GetParam().attribute);

    TXmlScanner scanner;
    scanner.parseFile(dataPath("attributes.xml"), handler);
    ASSERT_TRUE(handler.m_seen);
    EXPECT_EQ(handler.m_value, Platform::windows1250(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Tag, AttributeTest,
    testing::Values(AttributeCase{"plain", "typ_odesm", "LB"},
                    AttributeCase{"references_of_tab_lf_cr_become_blanks", "ozn_soub", "12 3 4 5"},
                    AttributeCase{"tab_becomes_blank", "tab", "a b"},
                    AttributeCase{"line_break_becomes_blank", "radky", "a b"},
                    AttributeCase{"predefined_entities", "znaky", "<&\""},
                    // In an attribute value, a reference to an entity declared in the
                    // document is neither expanded nor kept.
                    AttributeCase{"declared_entity_is_not_expanded", "nazev", " Kolín"},
                    AttributeCase{"prefixed_name", "ds:typ", "p"},
                    AttributeCase{"namespace_declaration", "xmlns",
                                  "urn:cz-mzcr:ns:dasta:ds4:ds_dasta"},
                    AttributeCase{"name_is_case_sensitive", "TYP_ODESM", ""},
                    AttributeCase{"default_from_declaration_is_not_written", "pridany", ""},
                    AttributeCase{"missing", "chybi", ""}),
    TestSupport::RowName{});

struct EncodingCase : TestSupport::NamedRow {
    const char* file;
};

class EncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, GivesWindows1250)
{
    const QByteArray expected = Platform::windows1250("Příliš žluťoučký kůň úpěl ďábelské ódy");
    const auto parts = recordParts(GetParam().file, {"n"});
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "a");
    EXPECT_EQ(parts[0].attributes.at("n"), expected);
    EXPECT_EQ(parts[1].kind, TXmlScanner::PartKind::Text);
    EXPECT_EQ(parts[1].content, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EncodingTest,
    testing::Values(EncodingCase{"utf8", "enc_utf8.xml"},
                    EncodingCase{"utf8_with_bom", "enc_utf8_bom.xml"},
                    EncodingCase{"utf16_with_bom", "enc_utf16.xml"},
                    EncodingCase{"windows1250", "enc_cp1250.xml"},
                    EncodingCase{"iso8859_2", "enc_iso2.xml"},
                    // Not UTF-8 and no encoding declared: read as Windows-1250.
                    EncodingCase{"undeclared_windows1250", "enc_undeclared_cp1250.xml"}),
    TestSupport::RowName{});

TEST(XmlScannerTest, HandlerSwitchesNormalisationForTheTextsThatFollow)
{
    TXmlScanner scanner;
    DumpingHandler handler(true);
    scanner.parseFile(dataPath("parts.xml"), handler);
    // The text of ptext comes as it is; after it the blanks before the CDATA are passed over
    // again and the last text is normalised.
    const std::string aroundPtext = "start ptext\n"
                                    "text [\\n  a  b\\n]\n"
                                    "end ptext\n"
                                    "cdata [  <x>  ]\n"
                                    "text [t&A<x]\n"
                                    "end dasta\n";
    EXPECT_NE(handler.dump().find(aroundPtext), std::string::npos) << handler.dump();
}

// Each part as "name=code ".
class CodeHandler : public TXmlScanner::Handler {
public:
    void onPart(TXmlScanner& scanner) override
    {
        codes += scanner.name().toStdString() + "=" + std::to_string(scanner.nameCode()) + " ";
    }
    std::string codes;
};

TEST(XmlScannerTest, KnownNamesHaveTheirCodes)
{
    CodeHandler handler;
    TXmlScanner scanner({"ptext", "is", "dasta"});
    scanner.parseFile(dataPath("parts.xml"), handler);
    // Texts, CDATA, comments and the processing instruction have no code.
    EXPECT_EQ(handler.codes, "=0 dasta=3 is=2 =0 is=2 prazdny=0 zpracovani=0 ptext=1 =0 ptext=1 "
                             "=0 =0 dasta=3 ");
}

struct NamespaceCodeCase : TestSupport::NamedRow {
    const char* document;
    const char* codes;
};

class NamespaceCodeTest : public testing::TestWithParam<NamespaceCodeCase> {};

// Names keep their prefixes as written; the codes go by the namespace the prefix stands for.
TEST_P(NamespaceCodeTest, KnownNamespacesGoByLocalName)
{
    CodeHandler handler;
    TXmlScanner scanner({"dasta", "ip", "vr"}, "urn:known:");
    scanner.parseBuffer(GetParam().document, handler);
    EXPECT_EQ(handler.codes, GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, NamespaceCodeTest,
    testing::Values(
        NamespaceCodeCase{"no_namespace", "<dasta><ip/></dasta>", "dasta=1 ip=2 dasta=1 "},
        NamespaceCodeCase{"known_default", "<dasta xmlns='urn:known:a'><ip/></dasta>",
                          "dasta=1 ip=2 dasta=1 "},
        NamespaceCodeCase{"known_prefixes",
                          "<x:dasta xmlns:x='urn:known:a'><y:ip xmlns:y='urn:known:b'/></x:dasta>",
                          "x:dasta=1 y:ip=2 x:dasta=1 "},
        NamespaceCodeCase{"prefix_bound_again_to_another",
                          "<x:dasta xmlns:x='urn:known:a'><x:ip xmlns:x='urn:other'/></x:dasta>",
                          "x:dasta=1 x:ip=0 x:dasta=1 "},
        NamespaceCodeCase{"other_prefixed", "<dasta xmlns:h='urn:other'><h:ip/></dasta>",
                          "dasta=1 h:ip=0 dasta=1 "},
        NamespaceCodeCase{"other_default", "<dasta><ip xmlns='urn:other'/></dasta>",
                          "dasta=1 ip=0 dasta=1 "},
        NamespaceCodeCase{"known_word_later_in_uri",
                          "<dasta><ip xmlns='urn:x:urn:known:'/></dasta>", "dasta=1 ip=0 dasta=1 "},
        NamespaceCodeCase{"unbound_prefix", "<dasta><u:ip/></dasta>", "dasta=1 u:ip=0 dasta=1 "},
        NamespaceCodeCase{"mismatched_end_tag_known_prefix",
                          "<x:dasta xmlns:x='urn:known:a'><ip></x:vr></x:dasta>",
                          "x:dasta=1 ip=2 x:vr=3 x:dasta=1 "},
        NamespaceCodeCase{"default_taken_away",
                          "<dasta xmlns='urn:other'><ip xmlns=''><vr></ip></ip></dasta>",
                          "dasta=0 ip=2 vr=3 ip=2 ip=2 dasta=0 "},
        NamespaceCodeCase{"mismatched_end_tag_other_prefix",
                          "<dasta xmlns:h='urn:other'><ip></h:vr></dasta>",
                          "dasta=1 ip=2 h:vr=0 dasta=1 "}),
    TestSupport::RowName{});

TEST(XmlScannerTest, CharacterBeyondU_FFFF_BecomesOneQuestionMark)
{
    const auto parts = recordParts("beyond_bmp.xml", {"n"});
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[0].attributes.at("n"), QByteArray("x?y"));
    EXPECT_EQ(parts[1].content, QByteArray("? \x9A?"));
}

TEST(XmlScannerTest, CharacterOutsideWindows1250BecomesQuestionMark)
{
    const auto parts = recordParts("outside_repertoire.xml");
    ASSERT_GE(parts.size(), 2u);
    // B₁₂ μmol/l € ≤: the subscripts, Greek mu and ≤ are not in Windows-1250, € is (0x80).
    EXPECT_EQ(parts[1].content, QByteArray("B?? ?mol/l \x80 ?"));
}

// The five bytes that Microsoft's Windows-1250 table leaves undefined (0x81, 0x83, 0x88,
// 0x90, 0x98) come as they are, also from a file whose label iconv does not know.
TEST(XmlScannerTest, EveryWindows1250ByteArrives)
{
    for (const char* file :
         {"enc_cp1250_undefined.xml", "enc_undeclared_undefined.xml", "enc_unknown_label.xml"}) {
        SCOPED_TRACE(file);
        const auto parts = recordParts(file, {"n"});
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].attributes.at("n"), QByteArray("\x81\x83"));
        EXPECT_EQ(parts[1].content, QByteArray("\x88\x90\x98\xE8"));
    }
}

// Standard error of the process, caught while `action` runs.
QByteArray standardErrorOf(const std::function<void()>& action)
{
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE* file = std::tmpfile();
    ::dup2(::fileno(file), 2);
    action();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(file);
    QByteArray written;
    char buffer[256];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
        written.append(buffer, qsizetype(got));
    std::fclose(file);
    return written;
}

TEST(XmlScannerTest, WritesNothingToStandardError)
{
    // iconv has no mapping for 0x81 of windows-1252: libxml2 reports an encoding error.
    const QByteArray written = standardErrorOf([] {
        for (const char* file :
             {"enc_cp1252_undefined.xml", "broken_utf8.xml", "recover_text.xml", "entities.xml"})
            recordParts(file);
    });
    EXPECT_EQ(written, QByteArray());
}

// Three levels of entities referenced many times each would expand a small file a
// thousandfold (a billion-laughs file grows to gigabytes): nothing declared is expanded.
TEST(XmlScannerTest, DeclaredEntitiesAreNotExpanded)
{
    QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e0 \"lol\">\n";
    const QByteArray tenTimes = "&e0;&e0;&e0;&e0;&e0;&e0;&e0;&e0;&e0;&e0;";
    for (int level = 1; level <= 3; ++level) {
        QByteArray refs = tenTimes;
        refs.replace("e0", "e" + QByteArray::number(level - 1));
        document += "<!ENTITY e" + QByteArray::number(level) + " \"" + refs + "\">\n";
    }
    document += "]>\n<a n=\"&e3;\">&e3;&e3;</a>";
    TXmlScanner scanner;
    RecordingHandler handler({"n"});
    scanner.parseBuffer(document, handler);
    ASSERT_EQ(handler.parts.size(), 4u);
    EXPECT_EQ(handler.parts[1].attributes.at("n"), QByteArray());
    EXPECT_EQ(handler.parts[2].content, QByteArray("&e3;&e3;"));
}

TEST(XmlScannerTest, TextAndAttributeAreCutAtTheBoundOfAValue)
{
    const QByteArray huge(MaxValueLength + 1000, 'x');
    const QByteArray document = "<a n=\"" + huge + "\">" + huge + "<![CDATA[" + huge + "]]></a>";
    TXmlScanner scanner;
    RecordingHandler handler({"n"});
    scanner.parseBuffer(document, handler);
    ASSERT_EQ(handler.parts.size(), 4u);
    EXPECT_EQ(handler.parts[0].attributes.at("n").size(), MaxValueLength);
    EXPECT_EQ(handler.parts[1].content.size(), MaxValueLength);
    EXPECT_EQ(handler.parts[2].kind, TXmlScanner::PartKind::CData);
    EXPECT_EQ(handler.parts[2].content.size(), MaxValueLength);
}

} // namespace
} // namespace Viewer
