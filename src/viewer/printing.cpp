#include "printing.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPalette>
#include <QTextFrame>

namespace Viewer {

namespace {

// No margins of our own: the page is all that the printer can reach.
void useWholePrintableArea(QPrinter& printer)
{
    printer.setFullPage(false);
    const QPageLayout layout = printer.pageLayout();
    printer.setPageMargins(layout.minimumMargins(), layout.units());
}

// Lays a copy of `source` out at the printer's resolution in pages of `page` (device pixels)
// and paints them, the first on the page the painter is on.
void paintDocument(QPainter& painter, QPrinter& printer, const QTextDocument& source,
                   const QSizeF& page)
{
    const std::unique_ptr<QTextDocument> document(source.clone());
    document->setUndoRedoEnabled(false);
    document->documentLayout()->setPaintDevice(&printer);
    document->setDocumentMargin(0);
    document->setPageSize(page);

    QAbstractTextDocumentLayout::PaintContext context;
    // Text without a colour of its own prints black, whatever the screen's palette says.
    context.palette.setColor(QPalette::Text, Qt::black);
    const int pages = document->pageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            printer.newPage();
        const QRectF view(QPointF(0, index * page.height()), page);
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        context.clip = view;
        document->documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

} // namespace

PrintError::PrintError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{}

QString noPrinterMessage()
{
    return QStringLiteral("Tisk nelze provést: v systému není nainstalována žádná tiskárna "
                          "nebo není zvolena výchozí tiskárna.");
}

std::unique_ptr<QPrinter> openDefaultPrinter(const QString& jobName,
                                             const QPrinterInfo& defaultPrinter)
{
    if (defaultPrinter.isNull())
        throw PrintError(noPrinterMessage());
    auto printer = std::make_unique<QPrinter>(defaultPrinter, QPrinter::HighResolution);
    printer->setDocName(jobName);
    useWholePrintableArea(*printer);
    return printer;
}

std::unique_ptr<QPrinter> openPdfPrinter(const QString& fileName, const QString& jobName)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(fileName);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setDocName(jobName);
    printer->setCreator(QStringLiteral("Lumo Mail"));
    useWholePrintableArea(*printer);
    return printer;
}

void printDocuments(QPrinter& printer, const std::vector<const QTextDocument*>& documents)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw PrintError(
            printer.outputFormat() == QPrinter::PdfFormat
                ? QStringLiteral("Soubor %1 nelze zapsat.").arg(printer.outputFileName())
                : QStringLiteral("Tiskárnu %1 nelze použít.").arg(printer.printerName()));
    }
    const QSizeF page = printer.pageRect(QPrinter::DevicePixel).size();
    bool first = true;
    for (const QTextDocument* document : documents) {
        if (!first)
            printer.newPage();
        first = false;
        paintDocument(painter, printer, *document, page);
    }
    painter.end();
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        throw PrintError(QStringLiteral("Tiskárna %1 tisk odmítla.").arg(printer.printerName()));
}

} // namespace Viewer
