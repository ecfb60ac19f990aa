#include "tests/support/printers.h"
#include "tests/support/testfiles.h"
#include "viewer/renderer.h"
#include "viewerui/printing.h"
#include "viewerui/transcriptview.h"

#include <QAbstractTextDocumentLayout>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace Viewer {
namespace {

using TestSupport::pdfPageCount;

Transcript lines(int count)
{
    Transcript transcript;
    for (int i = 0; i < count; ++i)
        transcript.push_back({"      line " + QByteArray::number(i) + "\r\n"});
    return transcript;
}

TEST(PrintingTest, NoDefaultPrinterIsRefusedInCzech)
{
    try {
        (void)openDefaultPrinter(QStringLiteral("Tisk výsledků."), QPrinterInfo());
        FAIL() << "no error";
    } catch (const PrintError& error) {
        EXPECT_EQ(error.message(), noPrinterMessage());
        EXPECT_TRUE(error.message().contains(QStringLiteral("tiskárna")));
    }
}

TEST(PrintingTest, EachDocumentStartsOnANewPage)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    const auto first = transcriptDocument(lines(1));
    const auto second = transcriptDocument(lines(2));
    const auto empty = transcriptDocument({});
    const auto printer = openPdfPrinter(pdf, QStringLiteral("Tisk pacientů"));
    EXPECT_EQ(printer->docName(), QStringLiteral("Tisk pacientů"));
    printDocuments(*printer, {first.get(), second.get(), empty.get()});
    EXPECT_EQ(pdfPageCount(pdf), 3);
}

TEST(PrintingTest, LongTranscriptGoesOnOverSeveralPages)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
    // 9-point lines on an A4 page: far fewer than 300 fit on one.
    const auto document = transcriptDocument(lines(300));
    printDocument(*openPdfPrinter(pdf, QStringLiteral("Tisk výsledků.")), *document);
    EXPECT_GE(pdfPageCount(pdf), 3);
    // Printing lays out a copy: the document keeps its own layout.
    EXPECT_EQ(document->blockCount(), 301);
}

TEST(PrintingTest, UnwritablePdfFileIsAnError)
{
    const auto document = transcriptDocument(lines(1));
    const auto printer =
        openPdfPrinter(QStringLiteral("/nonexistent-dir/out.pdf"), QStringLiteral("Tisk"));
    EXPECT_THROW(printDocument(*printer, *document), PrintError);
}

// A PDF keeps at least 10 mm of paper around the text on every side, as a printer's own
// page does: a printer that prints the PDF later would clip what comes nearer.
TEST(PrintingTest, PdfHasMarginsOfAtLeastTenMillimetres)
{
    QTemporaryDir dir;
    const auto printer =
        openPdfPrinter(dir.filePath(QStringLiteral("m.pdf")), QStringLiteral("Tisk"));
    const QMarginsF margins = printer->pageLayout().margins(QPageLayout::Millimeter);
    for (const qreal side : {margins.left(), margins.top(), margins.right(), margins.bottom()})
        EXPECT_GE(side, 10.0);
    const QRectF paper = printer->paperRect(QPrinter::Millimeter);
    const QRectF text = printer->pageRect(QPrinter::Millimeter);
    EXPECT_GE(text.left() - paper.left(), 10.0);
    EXPECT_GE(paper.bottom() - text.bottom(), 10.0);
}

// More pages than Qt's layout coordinates reach in one go (about 2,400 at the printer's
// resolution): every page is printed. Each line starts a page of its own.
TEST(PrintingTest, EveryPageOfAVeryLongDocumentIsPrinted)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("very-long.pdf"));
    constexpr int pages = 2600;
    const auto document = transcriptDocument(lines(pages - 1));
    QTextBlockFormat pageOfItsOwn;
    pageOfItsOwn.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    for (QTextBlock block = document->begin().next(); block.isValid(); block = block.next())
        QTextCursor(block).mergeBlockFormat(pageOfItsOwn);
    printDocument(*openPdfPrinter(pdf, QStringLiteral("Tisk pacientů")), *document);
    EXPECT_EQ(pdfPageCount(pdf), pages);
}

// Laid out in slices, a document fills the pages a single layout of it fills: no page is
// left blank, none is lost where one slice ends and the next begins.
TEST(PrintingTest, SlicesFillThePagesOfOneLayout)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("slices.pdf"));
    const auto printer = openPdfPrinter(pdf, QStringLiteral("Tisk"));
    const auto document = transcriptDocument(lines(45000)); // some 600 pages
    const std::unique_ptr<QTextDocument> oneLayout(document->clone());
    oneLayout->documentLayout()->setPaintDevice(printer.get());
    oneLayout->setDocumentMargin(0);
    oneLayout->setPageSize(printer->pageRect(QPrinter::DevicePixel).size());
    ASSERT_GT(oneLayout->pageCount(), 500);
    printDocument(*printer, *document);
    EXPECT_EQ(pdfPageCount(pdf), oneLayout->pageCount());
}

// A print that could not be written whole is an error, never a short print said done.
TEST(PrintingTest, PdfThatCannotBeWrittenWholeIsAnError)
{
    const auto document = transcriptDocument(lines(100));
    const auto printer = openPdfPrinter(QStringLiteral("/dev/full"), QStringLiteral("Tisk"));
    EXPECT_THROW(printDocument(*printer, *document), PrintError);
}

} // namespace
} // namespace Viewer
