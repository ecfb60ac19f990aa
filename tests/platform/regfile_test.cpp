/*
 * Tests the .reg file support in Platform. regStringText and regStringData convert UTF-16LE string
 * data, and parseRegFile turns text into keys and values or into an error with a line number and
 * reason. serializeRegFile writes regedit's layout. Table-driven suites name each row through
 * TestSupport::RowName and compare whole RegFile values. The round-trip suite feeds
 * serializeRegFile's output back into parseRegFile, so the two must agree on every type, escape,
 * wrap and encoding used; a final test fixes the exact CRLF text written.
 */
#include "platform/regfile.h"
#include "tests/support/rownames.h"
#include "tests/support/utf16.h"

#include <gtest/gtest.h>
#include <ostream>

namespace Platform {

// Readable failure output for the comparisons below.
void PrintTo(const RegFile& file, std::ostream* os)
{
    // gtest finds this PrintTo by argument-dependent lookup because it sits in RegFile's namespace
    // Platform; it lets a failed comparison show keys, names, types and data as hex.
    for (const RegKey& key : file.keys) {
        *os << "\n[" << key.path.toStdString() << "]";
        for (const RegValue& value : key.values) {
            *os << "\n  \"" << value.name.toStdString() << "\" type " << value.type << ": "
                << value.data.toHex(' ').toStdString();
        }
    }
}

} // namespace Platform

namespace {

using namespace Platform;

// Literals in this file are UTF-8 source text, so names and data with Czech letters are decoded as
// UTF-8 before use.
QString str(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

RegValue text(const char* name, const char* utf8)
{
    // Builds RegSz data the way regStringData encodes text, which the parse rows show is also what
    // a quoted string parses to.
    return {str(name), RegSz, regStringData(str(utf8))};
}

RegValue raw(const char* name, std::uint32_t type, const char* hex)
{
    // Data is written as hex digits without separators, e.g. "6e000000" for dword 0x6e stored
    // little-endian.
    return {str(name), type, QByteArray::fromHex(hex)};
}

const char* const lumoKey = "HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo";

// ---------------------------------------------------------------------------------------------

struct RegStringCase : TestSupport::NamedRow {
    // UTF-16LE bytes as hex, two per character, e.g. "6100" for 'a' and "0000" for the terminator.
    const char* dataHex;
    const char* text;
    bool canonical; // what regStringData gives for the text
};

class RegString : public testing::TestWithParam<RegStringCase> {};

TEST_P(RegString, DecodesUpToTheFirstZeroCharacter)
{
    const RegStringCase& c = GetParam();
    const QByteArray data = QByteArray::fromHex(c.dataHex);
    // Decoding stops at the first 0000 code unit or at the end, and a final odd byte is dropped:
    // "61006200ff" gives "ab".
    EXPECT_EQ(regStringText(data), str(c.text));
    // Only canonical rows are encoded back, since what follows an embedded zero or an odd byte
    // cannot be recreated from the decoded text.
    if (c.canonical) {
        EXPECT_EQ(regStringData(str(c.text)), data);
    }
}

// The Nováček row shows that regStringData appends a two-byte terminator, and empty text encodes
// to that terminator alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegString,
    testing::Values(RegStringCase{"CzechWithTerminator", "4e006f007600e1000d0165006b000000",
                                  "Nováček", true},
                    RegStringCase{"Empty", "0000", "", true},
                    RegStringCase{"StopsAtEmbeddedZero", "6100000062000000", "a", false},
                    RegStringCase{"NoTerminatorOddByteIgnored", "61006200ff", "ab", false}),
    TestSupport::RowName{});

// ---------------------------------------------------------------------------------------------

struct ParseCase : TestSupport::NamedRow {
    QByteArray bytes;
    RegFile expected;
};

class RegFileParse : public testing::TestWithParam<ParseCase> {};

TEST_P(RegFileParse, GivesTheKeysAndValues)
{
    const RegParseResult result = parseRegFile(GetParam().bytes);
    ASSERT_TRUE(result.file) << "line " << result.error.line << ": "
                             << result.error.reason.toStdString();
    EXPECT_EQ(*result.file, GetParam().expected);
}

// The rows cover padded and short dword digits ("dword:1" gives 01000000), hex(N) with any hex
// type number, BOM and CRLF input, ';' comment lines, trailing blanks, UTF-16LE as regedit writes
// it, hex continued over backslash-ended lines, and quoted text spanning line breaks kept
// verbatim. They also cover escaped quotes and backslashes, and a section repeated with different
// case that merges into the first, where a later value of the same name in another case replaces
// the earlier one but keeps its spelling and position.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileParse,
    testing::Values(
        ParseCase{
            "EveryFormUtf8WithoutBomLf",
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\n"
            "@=\"default\"\n"
            "\"Host\"=\"mail.example\"\n"
            "\"Port\"=dword:0000006e\n"
            "\"Short\"=dword:1\n"
            "\"Bin\"=hex:01,FF,0a\n"
            "\"Exp\"=hex(2):25,00,00,00\n"
            "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
            "\"Custom\"=hex(1A2B):\n"
            "\"Empty\"=hex:\n",
            RegFile{{RegKey{str(lumoKey),
                            {text("", "default"), text("Host", "mail.example"),
                             raw("Port", RegDword, "6e000000"), raw("Short", RegDword, "01000000"),
                             raw("Bin", RegBinary, "01ff0a"), raw("Exp", RegExpandSz, "25000000"),
                             raw("Q", 0xb, "0100000000000000"), raw("Custom", 0x1a2b, ""),
                             raw("Empty", RegBinary, "")}}}}},
        ParseCase{"Utf8WithBomCrLfCommentsAndBlanks",
                  "\xEF\xBB\xBFWindows Registry Editor Version 5.00  \r\n\r\n"
                  "; exported by hand\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\t\r\n"
                  "\r\n"
                  ";\"Skipped\"=\"x\"\r\n"
                  "\"Jméno\"=\"Příliš žluťoučký kůň\"   \r\n",
                  RegFile{{RegKey{str(lumoKey), {text("Jméno", "Příliš žluťoučký kůň")}}}}},
        ParseCase{
            "Utf16LeWithBomAsRegeditWrites",
            TestSupport::utf16leWithBom(str("Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n"
                                            "\"Lékař\"=\"Nováček\"\r\n"
                                            "\"Bin\"=hex:de,ad\r\n\r\n")),
            RegFile{
                {RegKey{str(lumoKey), {text("Lékař", "Nováček"), raw("Bin", RegBinary, "dead")}}}}},
        ParseCase{"HexContinuedOverLines",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\X]\r\n"
                  "\"Multi\"=hex(7):61,00,00,\\\r\n"
                  "  00,62,00,\\\r\n"
                  "\t\t00,00,00,00\r\n"
                  "\"After\"=dword:ffffffff\r\n",
                  RegFile{{RegKey{str("HKEY_LOCAL_MACHINE\\X"),
                                  {raw("Multi", 7, "61000000620000000000"),
                                   raw("After", RegDword, "ffffffff")}}}}},
        ParseCase{"QuotedTextOverLineBreaksKeepsThem",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\X]\r\n"
                  "\"Memo\"=\"first\r\n"
                  "  second \r\n"
                  "\n"
                  "third\\\\\n"
                  "\"\r\n"
                  "\"Next\"=\"n\"\r\n",
                  RegFile{{RegKey{
                      str("HKEY_LOCAL_MACHINE\\X"),
                      {text("Memo", "first\r\n  second \r\n\nthird\\\n"), text("Next", "n")}}}}},
        ParseCase{
            "EscapesInNamesAndText",
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\X]\n"
            "\"a\\\\b\\\"c\"=\"C:\\\\dir\\\\\\\"q\\\"\"\n",
            RegFile{{RegKey{str("HKEY_LOCAL_MACHINE\\X"), {text("a\\b\"c", "C:\\dir\\\"q\"")}}}}},
        ParseCase{"RepeatedSectionsMergeAndLastValueWinsInPlace",
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_LOCAL_MACHINE\\A]\n"
                  "\"x\"=\"1\"\n"
                  "\"y\"=\"2\"\n"
                  "[HKEY_LOCAL_MACHINE\\B]\n"
                  "[hkey_local_machine\\a]\n"
                  "\"X\"=dword:3\n",
                  RegFile{{RegKey{str("HKEY_LOCAL_MACHINE\\A"),
                                  {raw("x", RegDword, "03000000"), text("y", "2")}},
                           RegKey{str("HKEY_LOCAL_MACHINE\\B"), {}}}}}),
    TestSupport::RowName{});

// ---------------------------------------------------------------------------------------------

struct ErrorCase : TestSupport::NamedRow {
    QByteArray bytes;
    // Line numbers start at 1. A bad byte on a continuation line is reported on that line
    // (BadHexByte, 5), while unterminated text is reported where it opened (5, not the last line,
    // 6).
    int line;
    // Matched as a substring of the reported reason, so the parser's wording may say more.
    const char* reason;
};

class RegFileParseError : public testing::TestWithParam<ErrorCase> {};

TEST_P(RegFileParseError, NamesTheLineAndTheReason)
{
    const RegParseResult result = parseRegFile(GetParam().bytes);
    // A failed parse must give no file at all, not a partial one.
    ASSERT_FALSE(result.file);
    EXPECT_EQ(result.error.line, GetParam().line);
    EXPECT_TRUE(result.error.reason.contains(str(GetParam().reason)))
        << result.error.reason.toStdString();
}

// A big-endian BOM, an odd trailing UTF-16 byte and invalid or overlong UTF-8 are each refused
// with the encoding's name in the reason. So are a REGEDIT4 header, deletions, nine dword digits,
// a continuation past the end, and a ';' after a value on the same line, unlike a comment on its
// own line.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileParseError,
    testing::Values(
        ErrorCase{"EmptyFile", "", 1, "Windows Registry Editor Version 5.00"},
        ErrorCase{"Regedit4Header", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n", 1,
                  "Windows Registry Editor Version 5.00"},
        ErrorCase{"Utf16BigEndian", QByteArray("\xFE\xFF\0W\0i\0n", 8), 1, "UTF-8"},
        ErrorCase{"Utf16LeOddByte",
                  TestSupport::utf16leWithBom(str(
                      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Ċ]\r\n")) +
                      'A',
                  4, "UTF-16"},
        ErrorCase{"InvalidUtf8",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n"
                  "\"a\"=\"\xC3\x28\"\n",
                  4, "UTF-8"},
        ErrorCase{"OverlongUtf8",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n\n"
                  "\"a\"=\"\xC0\xAF\"\n",
                  5, "UTF-8"},
        ErrorCase{"ValueBeforeSection",
                  "Windows Registry Editor Version 5.00\r\n\r\n\"a\"=\"b\"\r\n", 3,
                  "outside a key section"},
        ErrorCase{"KeyDeletion",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n"
                  "[-HKEY_LOCAL_MACHINE\\X]\n",
                  4, "key deletion is not supported"},
        ErrorCase{"ValueDeletion",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=-\n", 4,
                  "value deletion is not supported"},
        ErrorCase{"BadHexByte",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n"
                  "\"a\"=hex:01,02,\\\n  0g\n",
                  5, "invalid hex byte"},
        ErrorCase{"HexWithoutClosingParenthesis",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n"
                  "\"a\"=hex(2:00\n",
                  4, "hex(type)"},
        ErrorCase{"DwordOfNineDigits",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n"
                  "\"a\"=dword:123456789\n",
                  4, "dword"},
        ErrorCase{"HexContinuedPastTheEnd",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n"
                  "\"a\"=hex:01,\\",
                  4, "end of the file"},
        ErrorCase{"UnterminatedTextAtEndOfFile",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n"
                  "\"a\"=\"1\"\n\"b\"=\"open\nstill open\n",
                  5, "unterminated text"},
        ErrorCase{"TextAfterValue",
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n"
                  "\"a\"=\"b\" ; note\n",
                  4, "after the value"}),
    TestSupport::RowName{});

// ---------------------------------------------------------------------------------------------

QByteArray bytesUpTo(int count)
{
    // Gives the bytes 0, 7, 14, … keeping the low eight bits, so long data holds varied values,
    // zero included.
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(i * 7));
    return bytes;
}

struct RoundTripCase : TestSupport::NamedRow {
    RegFile file;
};

class RegFileRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RegFileRoundTrip, ParsingTheWrittenFileGivesItBack)
{
    // Whatever serializeRegFile writes must parse back to an equal RegFile; the written text is
    // printed on failure so the layout can be seen.
    const QByteArray written = serializeRegFile(GetParam().file);
    const RegParseResult result = parseRegFile(written);
    ASSERT_TRUE(result.file) << "line " << result.error.line << ": "
                             << result.error.reason.toStdString() << "\n"
                             << written.toStdString();
    EXPECT_EQ(*result.file, GetParam().file) << written.toStdString();
}

// Rows include data the plain forms do not carry: RegSz with embedded zeros, no terminator, odd
// size, two terminators or a lone surrogate, text with line breaks, dword data not four bytes
// long, long hex and long names, and lone surrogates in paths and names. Each must still come back
// equal after writing and parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileRoundTrip,
    testing::Values(
        RoundTripCase{
            "EveryType",
            RegFile{
                {RegKey{str(lumoKey),
                        {text("Sz", "plain"), raw("None", RegNone, "0102"),
                         raw("Expand", RegExpandSz, "250041000000"), raw("Bin", RegBinary, "00ff"),
                         raw("Dword", RegDword, "78563412"), raw("Multi", 7, "610000000000"),
                         raw("Qword", 0xb, "0102030405060708"), raw("Odd", 0xffffffff, "07")}}}}},
        RoundTripCase{"QuotesAndBackslashes",
                      RegFile{{RegKey{str(lumoKey),
                                      {text("a\"b\\c\\", "C:\\path\\\"x\"\\"), text("\\", "\""),
                                       text("\"", "\\\\")}}}}},
        RoundTripCase{
            "CzechLetters",
            RegFile{{RegKey{str("HKEY_LOCAL_MACHINE\\Software\\Ordinace Říčany"),
                            {text("Jméno", "MUDr. Šťastná Ěva"),
                             text("Čeština", "Příliš žluťoučký kůň úpěl ďábelské ódy")}}}}},
        RoundTripCase{"DefaultValueAndEmptyText",
                      RegFile{{RegKey{str(lumoKey), {text("", "default"), text("Empty", "")}}}}},
        RoundTripCase{"EmptyData",
                      RegFile{{RegKey{str(lumoKey),
                                      {raw("Bin", RegBinary, ""), raw("Sz", RegSz, ""),
                                       raw("Dword", RegDword, ""), raw("", 0xb, "")}}}}},
        RoundTripCase{
            "TextsThatNeedHex",
            RegFile{{RegKey{
                str(lumoKey),
                {text("CrLf", "line 1\r\nline 2"), text("Lf", "a\nb"), text("Cr", "a\rb"),
                 raw("EmbeddedZero", RegSz, "610000006200000000"),
                 raw("NoTerminator", RegSz, "61006200"), raw("OddSize", RegSz, "610000"),
                 raw("TwoTerminators", RegSz, "610000000000"),
                 raw("LoneSurrogate", RegSz, "00d861000000"), text("Pair", "\xF0\x9F\x98\x80")}}}}},
        RoundTripCase{"DwordOfOtherSizes",
                      RegFile{{RegKey{str(lumoKey),
                                      {raw("Three", RegDword, "010203"),
                                       raw("Eight", RegDword, "0102030405060708")}}}}},
        RoundTripCase{"LongHexWraps",
                      RegFile{{RegKey{str(lumoKey),
                                      {RegValue{str("Blob"), RegBinary, bytesUpTo(1000)},
                                       RegValue{QString(120, u'n'), 0x2, bytesUpTo(77)},
                                       RegValue{str(""), 0x7, bytesUpTo(26)}}}}}},
        // The registry allows lone surrogates in key paths and value names too; only UTF-16
        // keeps them.
        RoundTripCase{
            "LoneSurrogatesInPathAndName",
            RegFile{{RegKey{str("HKEY_LOCAL_MACHINE\\Software\\Ordinace ") + QChar(0xD800),
                            {text("a", "1"), RegValue{QString(QChar(0xDC01)) + str("Jméno"), RegSz,
                                                      regStringData(u"x")}}}}}},
        RoundTripCase{"SeveralKeys",
                      RegFile{{RegKey{str("HKEY_LOCAL_MACHINE\\A"), {text("x", "1")}},
                               RegKey{str("HKEY_LOCAL_MACHINE\\B"), {}},
                               RegKey{str("HKEY_LOCAL_MACHINE\\C"), {raw("y", 3, "ff")}}}}}),
    TestSupport::RowName{});

// Fixes the exact output: CRLF endings, a blank line after the header and after each key, @ for
// the default value, escaped backslash and quote, dword as eight lower-case hex digits, and an
// empty binary as "hex:". The 30 Blob bytes are wrapped as 22 on the first line, ending in a
// backslash, and 8 on a line indented by two spaces.
TEST(RegFileSerialize, WritesRegeditsLayout)
{
    // Memo is RegSz data of a lone line feed plus terminator, which the expected output writes as
    // hex(1) rather than as quoted text.
    const RegFile file{{RegKey{str(lumoKey),
                               {text("", "d"), text("Path", "C:\\\"x\""),
                                raw("Port", RegDword, "6e000000"), raw("Memo", RegSz, "0a000000"),
                                raw("Empty", RegBinary, ""), raw("Q", 0xb, "0100000000000000"),
                                RegValue{str("Blob"), RegBinary, QByteArray(30, '\xab')}}},
                        RegKey{str("HKEY_LOCAL_MACHINE\\Other"), {}}}};
    EXPECT_EQ(
        serializeRegFile(file).toStdString(),
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n"
        "@=\"d\"\r\n"
        "\"Path\"=\"C:\\\\\\\"x\\\"\"\r\n"
        "\"Port\"=dword:0000006e\r\n"
        "\"Memo\"=hex(1):0a,00,00,00\r\n"
        "\"Empty\"=hex:\r\n"
        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"Blob\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\r\n"
        "  ab,ab,ab,ab,ab,ab,ab,ab\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Other]\r\n"
        "\r\n");
}

} // namespace
