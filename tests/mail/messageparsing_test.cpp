// Messages that a parser cannot walk as they come: lines before the headers, a forwarded
// message sent encoded, and shapes that once cost the shape check quadratic time.
#include "mail/messageshape.h"
#include "mail/messagestart.h"
#include "tests/mail/receivefixture.h"
#include "tests/support/rownames.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

using namespace MailTest;
using TestSupport::NamedRow;
using TestSupport::RowName;

namespace {

using Files = std::vector<std::pair<QString, QByteArray>>; // name, content

// Base64 in lines of 76 characters, as mail programs write it.
QByteArray base64Lines(const QByteArray& data)
{
    // toBase64 gives one unbroken string, and the loop slices it into lines of at most 76
    // characters, each closed with CRLF. For example, 100 encoded characters become a line of 76
    // and a line of 24, and empty data gives an empty result with no line end.
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + "\r\n";
    return lines;
}

// A message of one part, the attachment itself, as some programs send a single file.
QByteArray singlePartFile(const QByteArray& name, const QByteArray& content)
{
    // The content is the whole body, in base64, and its name is given twice: in the type's name
    // parameter and in the disposition's filename. The blank line ends the headers, and
    // base64Lines supplies the body's final CRLF.
    return "From: lab@example.cz\r\nTo: " + user +
           "\r\nMIME-Version: 1.0\r\nContent-Type: application/xml; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
           "filename=\"" +
           name + "\"\r\n\r\n" + base64Lines(content);
}

// Puts a plain-text, single-part header block in front of `body`. The body must bring its own line
// ends, because nothing is appended after it.
QByteArray forwardedMessage(const QByteArray& body)
{
    return "From: lab@example.cz\r\nSubject: vysledky\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
           body;
}

// A forwarded message as some programs send it: encoded, so a file part to the parser.
QByteArray encodedForward(const QByteArray& headers, const QByteArray& message)
{
    // `headers` continues the Content-Type line, so it either starts with a parameter (";
    // name=...") or starts with CRLF and a further field. An empty `headers` leaves a bare
    // message/rfc822 type. The result is one part for multipart(), whose body is `message` in
    // base64.
    return "Content-Type: message/rfc822" + headers +
           "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(message);
}

// One row of the saved-files suite: the raw message the server hands out, and the files expected
// afterwards in the order importedNames() lists them.
struct SavedCase : NamedRow {
    QByteArray message;
    Files files;
};

class ReceiveSavedTest : public ReceiveTest, public ::testing::WithParamInterface<SavedCase> {};

// The script expects DELE: the message goes from the server once its files are saved.
TEST_P(ReceiveSavedTest, FilesAreSavedWholeAndTheMessageDeleted)
{
    // fetched() with its default expects DELE after RETR, so a client that keeps the message
    // breaks the script and fails the row.
    receive(loggedIn(1) + fetched(1, GetParam().message) + quit());
    QStringList names;
    // EXPECT_TRUE on == prints only the file name on a mismatch. EXPECT_EQ would print both
    // contents, which for the big forward run to megabytes.
    for (const auto& [name, content] : GetParam().files) {
        names.append(name);
        EXPECT_TRUE(fileContent(name) == content) << name.toStdString() << " differs";
    }
    // The names must match in full and in order, so any extra file in the import directory also
    // fails the row.
    EXPECT_EQ(importedNames(), names);
    // The count is one per saved file: 2 for the two-file rows and 1 for the others.
    EXPECT_EQ(receivedCount_, int(names.size()));
}

const QByteArray twoFiles = multipart("Text\r\n", {attachmentPart("filename=\"a.xml\"", "<a/>"),
                                                   attachmentPart("filename=\"b.xml\"", "<b/>")});
const Files aAndB{{QStringLiteral("a.xml"), "<a/>"}, {QStringLiteral("b.xml"), "<b/>"}};
// 150000 copies of a 20-byte line make a 3,000,000-byte body. Base64 adds a third to that, plus a
// CRLF every 76 characters.
const QByteArray bigForward =
    forwardedMessage(QByteArray("Hodnoty 0123456789\r\n").repeated(150000));
const QByteArray smallForward = forwardedMessage("Hodnoty\r\n");

// The first four rows put lines before the headers that the client has to step over: a relay
// banner, an mbox From line with blank lines, or a bare blank line. The rest send a forwarded
// message as an encoded file part. Each expects it saved byte for byte under the disposition's
// filename, else under the type's name, else under Mail::AttachedMessageName. In the
// quoted-printable row, =C4=8C must come out as the two raw bytes C4 8C.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveSavedTest,
    ::testing::Values(
        SavedCase{"RelayBannerBeforeAMultipart",
                  "Message from relay 10.1.1.1 follows\r\n" + twoFiles, aAndB},
        SavedCase{"RelayBannerBeforeASinglePart",
                  "Message from relay 10.1.1.1 follows\r\n" + singlePartFile("v.xml", "<v/>"),
                  {{QStringLiteral("v.xml"), "<v/>"}}},
        SavedCase{"MboxFromLineAndBlankLinesBeforeAMultipart",
                  "From xy@z Mon Jan  1 00:00:00 2024\r\n\r\n\r\n" + twoFiles, aAndB},
        SavedCase{"BlankFirstLineBeforeASinglePart",
                  "\r\n" + singlePartFile("v.xml", "<v/>"),
                  {{QStringLiteral("v.xml"), "<v/>"}}},
        SavedCase{"Base64ForwardOfSomeMegabytesUnderItsName",
                  multipart("", {encodedForward(
                                    "\r\nContent-Disposition: attachment; filename=\"puvodni.eml\"",
                                    bigForward)}),
                  {{QStringLiteral("puvodni.eml"), bigForward}}},
        SavedCase{"Base64ForwardUnderTheNameOfItsType",
                  multipart("", {encodedForward("; name=\"typ.eml\"", smallForward)}),
                  {{QStringLiteral("typ.eml"), smallForward}}},
        SavedCase{"Base64ForwardWithoutAName",
                  multipart("", {encodedForward("", smallForward)}),
                  {{QString::fromLatin1(Mail::AttachedMessageName), smallForward}}},
        SavedCase{"QuotedPrintableForwardWithoutAName",
                  multipart("", {"Content-Type: message/rfc822\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                 "From: lab@example.cz\r\nSubject: =C4=8Cesky\r\n\r\nHodnoty\r\n"}),
                  {{QString::fromLatin1(Mail::AttachedMessageName),
                    "From: lab@example.cz\r\nSubject: \xC4\x8C"
                    "esky\r\n\r\nHodnoty\r\n"}}}),
    RowName{});

// Ends with a line end, so that the closing dot of RETR's answer starts a line.
const char binaryGarbage[] = "PK\x03\x04\x14\x00\x08\x00\xff\xfe\x00\x81 \x01\x02\r\n"
                             "\x7f\x00garbage\xc3\r\n";

// The reason every NotAMessage row expects. The receiving test passes it through czech() and logs
// it after the "message stays on the server" prefix, followed by a full stop. The row of
// MaxLinesBeforeHeaders + 1 banner lines before a well-formed multipart shows that the skip of
// leading lines is bounded: past that count, the headers that follow are never found.
const char noHeaders[] = "nelze v ní najít záhlaví";

// Each stays on the server (the script has no DELE for it) with its log line.
INSTANTIATE_TEST_SUITE_P(
    NotAMessage, ReceiveUnwalkableTest,
    ::testing::Values(UnwalkableCase{"BinaryGarbage",
                                     QByteArray(binaryGarbage, sizeof binaryGarbage - 1),
                                     noHeaders},
                      UnwalkableCase{"TextWithoutHeaders",
                                     QByteArray("Vysledky jsou v priloze\r\n").repeated(3),
                                     noHeaders},
                      UnwalkableCase{"HeadersAfterTooManyOtherLines",
                                     QByteArray("Message from relay 10.1.1.1 follows\r\n")
                                             .repeated(Mail::MaxLinesBeforeHeaders + 1) +
                                         twoFiles,
                                     noHeaders},
                      UnwalkableCase{"Empty", "", noHeaders}),
    RowName{});

// One line as it comes from the message, and whether startsHeaderField should take it as the start
// of a header field.
struct FieldStartCase : NamedRow {
    QByteArray line;
    bool startsField;
};

class HeaderFieldStartTest : public ::testing::TestWithParam<FieldStartCase> {};

TEST_P(HeaderFieldStartTest, TellsAHeaderFieldAsGMimeReadsOne)
{
    // The line goes in with its line end. The "X-Empty:" row shows that no line end is needed.
    EXPECT_EQ(Mail::startsHeaderField(GetParam().line), GetParam().startsField);
}

// The rows accept a name of any bytes other than spaces and controls, 8-bit ones included,
// followed by a colon, even after spaces. They refuse a space or a control byte inside the name,
// an empty name, and a blank line. The mbox From line and the banner are refused because their
// first word is followed by a space and no colon. The last row puts the colon just past
// Mail::HeaderFieldProbe name bytes, so the probe ends before any colon is seen.
INSTANTIATE_TEST_SUITE_P(
    MessageStart, HeaderFieldStartTest,
    ::testing::Values(
        FieldStartCase{"Plain", "From: a@b\r\n", true},
        FieldStartCase{"SpaceBeforeTheColon", "Content-Type : text/plain\r\n", true},
        FieldStartCase{"EightBitName", "X-\xc3\x9c: y\r\n", true},
        FieldStartCase{"EmptyValue", "X-Empty:", true},
        FieldStartCase{"MboxFromLine", "From xy@z Mon Jan  1 00:00:00 2024\r\n", false},
        FieldStartCase{"RelayBanner", "Message from relay 10.1.1.1 follows\r\n", false},
        FieldStartCase{"SpaceInTheName", "X Y: z\r\n", false},
        FieldStartCase{"ControlInTheName", "X\x01Y: z\r\n", false},
        FieldStartCase{"NoName", ": value\r\n", false}, FieldStartCase{"Blank", "\r\n", false},
        FieldStartCase{"ColonPastTheProbe", QByteArray(Mail::HeaderFieldProbe, 'n') + ": v\r\n",
                       false}),
    RowName{});

// One message, and the fault shapeOf should report for it; None means the parser can walk it.
struct ShapeCase : NamedRow {
    QByteArray message;
    Mail::MessageFault fault;
};

class MessageShapeFaultTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MessageShapeFaultTest, FindsTheFaultTheParserWouldMeet)
{
    EXPECT_EQ(shapeOf(GetParam().message), GetParam().fault);
}

// One byte longer than MaxHeaderBytes before its CRLF. The rows below expect this line to overflow
// the bound on text outside parts when it stands in a preamble or an epilogue.
const QByteArray overLargeLine = QByteArray(Mail::MaxHeaderBytes + 1, 'x') + "\r\n";
// The same line behind a field name: a single header field larger than MaxHeaderBytes.
const QByteArray overLargeHeader = "X-Big: " + overLargeLine;

// Attached messages nested `depth` deep in multiparts, the innermost carrying a file.
QByteArray nestedMessages(int depth)
{
    // The outer message opens multipart b0. Each loop step adds a delimiter of multipart i, then a
    // message/rfc822 part, then the attached message's header, which opens multipart i+1. With
    // depth 2 the chain is b0, message, b1, message, b2, and b2 holds deep.xml.
    QByteArray message =
        "From: a@b\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n";
    for (int i = 0; i < depth; ++i)
        message += "--b" + QByteArray::number(i) +
                   "\r\nContent-Type: message/rfc822\r\n\r\nFrom: c@d\r\n"
                   "Content-Type: multipart/mixed; boundary=b" +
                   QByteArray::number(i + 1) + "\r\n\r\n";
    // The innermost multipart gets its one file part and its close delimiter. The loop after it
    // closes the rest from the inside out, so each multipart ends after everything inside it.
    message += "--b" + QByteArray::number(depth) + "\r\n" +
               attachmentPart("filename=\"deep.xml\"", "deep") + "--b" + QByteArray::number(depth) +
               "--\r\n";
    for (int i = depth - 1; i >= 0; --i)
        message += "--b" + QByteArray::number(i) + "--\r\n";
    return message;
}

// Lines that start like the delimiters of the open multiparts b0 ... b639 but delimit
// none, then a part of the innermost with an over-large header.
QByteArray boundaryLikeLines()
{
    // 10400 lines pass through b0 to b639 about 16 times each (10400 / 640 = 16.25). Odd lines
    // glue "x" to the boundary name, and even lines put " junk" after a space.
    QByteArray lines;
    for (int i = 0; i < 10400; ++i)
        lines += "--b" + QByteArray::number(i % 640) + (i % 2 ? "x\r\n" : " junk\r\n");
    // The lines sit in a text/plain part of the innermost multipart. The real delimiter "--b639"
    // then opens a part with an over-large header, so HeadersTooLarge is found only if the check
    // still knows b639 as open after all those lines.
    return nestedMultiparts(639, "Content-Type: text/plain\r\n\r\n" + lines + "--b639\r\n" +
                                     overLargeHeader + "\r\n");
}

// The preamble, the text before the first "--XX", is one over-large line, and `contentTypeField`
// varies how the boundary is declared. If the check missed that field, the message would count as
// a single part with a streamed body, and the fault would be None instead of
// TextOutsidePartsTooLarge.
QByteArray preambleTooLarge(const QByteArray& contentTypeField)
{
    return "From: a@b\r\n" + contentTypeField + "\r\n\r\n" + overLargeLine +
           "--XX\r\nContent-Type: text/plain\r\n\r\nx\r\n--XX--\r\n";
}

// An encoded forward is part content and is not counted: neither an over-large line in base64, nor
// MaxHeaderFields lines in quoted-printable. The quoted-printable row also writes
// "Content-Transfer-Encoding" with a space before the colon and mixed case. An 8bit message/news
// part is walked, and its header is counted. A banner or a blank line before the headers still
// lets the preamble be found. MaxLinesBeforeHeaders + 1 junk lines give NotAMessage.
INSTANTIATE_TEST_SUITE_P(
    MessageShape, MessageShapeFaultTest,
    ::testing::Values(
        // 1024 multiparts in all: as deep as GMime descends.
        ShapeCase{"MultipartsAsDeepAsTheParserGoes", nestedMultiparts(1023),
                  Mail::MessageFault::None},
        ShapeCase{"MultipartsOneLevelDeeper", nestedMultiparts(1024),
                  Mail::MessageFault::NestedTooDeep},
        // An attached message takes two levels: 1 + 3 x 341 = 1024.
        ShapeCase{"AttachedMessagesAsDeepAsTheParserGoes", nestedMessages(341),
                  Mail::MessageFault::None},
        ShapeCase{"AttachedMessagesOneLevelDeeper", nestedMessages(342),
                  Mail::MessageFault::NestedTooDeep},
        ShapeCase{"BoundaryLikeLinesInDeepNesting", boundaryLikeLines(),
                  Mail::MessageFault::HeadersTooLarge},
        // "--a--" starts a part of the inner multipart (boundary "a--") rather than ending
        // the outer one (boundary "a"): the part's header is counted.
        ShapeCase{"InnermostBoundaryWins",
                  "From: a@b\r\nContent-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n"
                  "Content-Type: multipart/mixed; boundary=\"a--\"\r\n\r\n--a--\r\n" +
                      overLargeHeader,
                  Mail::MessageFault::HeadersTooLarge},
        ShapeCase{"OuterEndClosesTheInnerToo",
                  "From: a@b\r\nContent-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n"
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--a--\r\n" +
                      overLargeLine,
                  Mail::MessageFault::TextOutsidePartsTooLarge},
        ShapeCase{"SpaceBeforeTheColonOfContentType",
                  preambleTooLarge("Content-Type : multipart/mixed; boundary=XX"),
                  Mail::MessageFault::TextOutsidePartsTooLarge},
        ShapeCase{"FoldedContentTypeWithSpaceBeforeTheColon",
                  preambleTooLarge("content-type\t:\tmultipart/mixed;\r\n boundary=\"XX\""),
                  Mail::MessageFault::TextOutsidePartsTooLarge},
        ShapeCase{"Base64ForwardIsContent",
                  multipart("", {encodedForward("", forwardedMessage(overLargeLine))}),
                  Mail::MessageFault::None},
        ShapeCase{"QuotedPrintableForwardIsContent",
                  multipart("", {"Content-Type: message/rfc822\r\n"
                                 "Content-Transfer-Encoding : Quoted-Printable\r\n\r\n" +
                                 QByteArray("X-Line: v\r\n").repeated(int(Mail::MaxHeaderFields))}),
                  Mail::MessageFault::None},
        ShapeCase{"EightBitForwardOfNewsHasItsHeadersCounted",
                  multipart("", {"Content-Type: message/news\r\nContent-Transfer-Encoding: 8bit"
                                 "\r\n\r\nFrom: c@d\r\n" +
                                 overLargeHeader + "\r\nText\r\n"}),
                  Mail::MessageFault::HeadersTooLarge},
        ShapeCase{"BannerBeforeTheHeaders",
                  "Message from relay 10.1.1.1 follows\r\n" +
                      preambleTooLarge("Content-Type: multipart/mixed; boundary=XX"),
                  Mail::MessageFault::TextOutsidePartsTooLarge},
        ShapeCase{"BlankLineBeforeTheHeaders",
                  "\r\n" + preambleTooLarge("Content-Type: multipart/mixed; boundary=XX"),
                  Mail::MessageFault::TextOutsidePartsTooLarge},
        ShapeCase{"NoHeaderInItsFirstLines",
                  QByteArray("junk\r\n").repeated(Mail::MaxLinesBeforeHeaders + 1) + twoFiles,
                  Mail::MessageFault::NotAMessage}),
    RowName{});

} // namespace
