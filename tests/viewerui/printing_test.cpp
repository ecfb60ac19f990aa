#include "printers.h"
#include "printing.h"
#include "renderer.h"
#include "testfiles.h"
#include "transcriptview.h"

#include <QTemporaryDir>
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

} // namespace
} // namespace Viewer
