#include "viewerui/printing.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cmath>

namespace Viewer {

namespace {

// A page from a real printer keeps its text some millimetres from the paper's edge; a PDF
// has no such edge, and a printer that prints the PDF later clips what comes nearer.
constexpr qreal minimumMarginMillimetres = 10;

// A document is laid out and painted in slices of at most this many pages. Qt lays a
// document out in fixed-point coordinates that overflow after about 33 million device
// pixels, some 2,400 pages at the printer's resolution; a slice stays far below that.
constexpr int maxSlicePages = 500;

// The printer's own margins, but at least minimumMarginMillimetres on every side.
void setMargins(QPrinter& printer)
{
    printer.setFullPage(false);
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF minimum = layout.minimumMargins();
    const QMarginsF margins(std::max(minimum.left(), minimumMarginMillimetres),
                            std::max(minimum.top(), minimumMarginMillimetres),
                            std::max(minimum.right(), minimumMarginMillimetres),
                            std::max(minimum.bottom(), minimumMarginMillimetres));
    printer.setPageMargins(margins, QPageLayout::Millimeter);
}

// How many pages a slice may fill, measured in lines of the document's font at the
// printer's resolution. It errs on the safe side: a line is counted as high as the font's
// line spacing and a character as wide as its widest one.
struct SliceBudget {
    qreal charactersPerLine;
    qreal linesPerPage;

    SliceBudget(const QTextDocument& document, QPrinter& printer, const QSizeF& page)
    {
        const QFontMetricsF metrics(document.defaultFont(), &printer);
        charactersPerLine = std::max<qreal>(1, std::floor(page.width() / metrics.maxWidth()));
        linesPerPage = std::max<qreal>(1, std::floor(page.height() / metrics.lineSpacing()));
    }
};

// The blocks of a slice from `first` up to (not including) the returned block: as many as
// fill no more than maxSlicePages by `budget`, at least one.
QTextBlock sliceEnd(const QTextBlock& first, const SliceBudget& budget)
{
    const qreal maxLines = maxSlicePages * budget.linesPerPage;
    QTextBlock block = first;
    qreal lines = 0;
    do {
        lines += 1 + std::floor(block.length() / budget.charactersPerLine);
        if (block.blockFormat().pageBreakPolicy() != QTextFormat::PageBreak_Auto)
            lines += budget.linesPerPage;
        block = block.next();
    } while (block.isValid() && lines < maxLines);
    return block;
}

// A new document of the blocks [first, end) of `source`, laid out at the printer's
// resolution in pages of `page` (device pixels).
std::unique_ptr<QTextDocument> sliceOf(const QTextDocument& source, const QTextBlock& first,
                                       const QTextBlock& end, QPrinter& printer, const QSizeF& page)
{
    auto slice = std::make_unique<QTextDocument>();
    slice->setUndoRedoEnabled(false);
    slice->setDefaultFont(source.defaultFont());
    slice->setDefaultTextOption(source.defaultTextOption());
    slice->documentLayout()->setPaintDevice(&printer);
    slice->setDocumentMargin(0);
    slice->setPageSize(page);
    QTextCursor from(const_cast<QTextDocument*>(&source));
    from.setPosition(first.position());
    const int last = end.isValid() ? end.position() - 1 : source.characterCount() - 1;
    from.setPosition(last, QTextCursor::KeepAnchor);
    QTextCursor to(slice.get());
    // The first block's own format: insertFragment() merges it into the empty block.
    to.setBlockFormat(first.blockFormat());
    to.insertFragment(QTextDocumentFragment(from));
    return slice;
}

// Paints pages of a laid-out document: page `index` of it shows `visible` of its band.
class PagePainter {
public:
    PagePainter(QPainter& painter, QPrinter& printer, bool onFreshPage)
        : m_painter(painter), m_printer(printer), m_onFreshPage(onFreshPage)
    {
        // Text without a colour of its own prints black, whatever the screen's palette says.
        m_context.palette.setColor(QPalette::Text, Qt::black);
    }

    void paint(QTextDocument& document, const QRectF& band)
    {
        if (!m_onFreshPage && !m_printer.newPage())
            throw PrintError(QStringLiteral("Tiskárna %1 další stránku nepřijala.")
                                 .arg(m_printer.printerName()));
        m_onFreshPage = false;
        m_painter.save();
        m_painter.translate(0, -band.top());
        m_painter.setClipRect(band);
        m_context.clip = band;
        document.documentLayout()->draw(&m_painter, m_context);
        m_painter.restore();
    }

private:
    QPainter& m_painter;
    QPrinter& m_printer;
    bool m_onFreshPage;
    QAbstractTextDocumentLayout::PaintContext m_context;
};

// Lays `source` out on pages of `page` (device pixels) and paints them in order, the first
// on a fresh page when `onFreshPage`, else on a new one. The document is laid out slice by
// slice; the blocks of a slice's last page open the next slice, so the pages follow on as
// from one layout (a block that a page break splits starts the next page whole).
void paintDocument(QPainter& painter, QPrinter& printer, const QTextDocument& source,
                   const QSizeF& page, bool onFreshPage)
{
    PagePainter pages(painter, printer, onFreshPage);
    const SliceBudget budget(source, printer, page);
    QTextBlock first = source.begin();
    while (true) {
        const QTextBlock end = sliceEnd(first, budget);
        const std::unique_ptr<QTextDocument> slice = sliceOf(source, first, end, printer, page);
        const int pageCount = slice->pageCount();
        // The first block of this slice that reaches onto its last page; the slice's pages
        // before it are painted and it opens the next slice.
        int carried = -1;
        qreal carriedTop = 0;
        if (end.isValid() && pageCount > 1) {
            const qreal lastPageTop = (pageCount - 1) * page.height();
            int index = 0;
            for (QTextBlock block = slice->begin(); block.isValid();
                 block = block.next(), ++index) {
                const QRectF rect = slice->documentLayout()->blockBoundingRect(block);
                if (rect.bottom() > lastPageTop) {
                    carried = index;
                    carriedTop = rect.top();
                    break;
                }
            }
        }
        if (carried > 0) {
            // Pages before the one the carried block starts on, and that one up to the
            // block when it holds more (the block then began there and ran on).
            const int startPage = int(carriedTop / page.height());
            const qreal above = carriedTop - startPage * page.height();
            const int paintedPages = startPage + (startPage < pageCount - 1 && above >= 1 ? 1 : 0);
            for (int index = 0; index < paintedPages; ++index) {
                const qreal top = index * page.height();
                const qreal bottom = std::min(top + page.height(), carriedTop);
                pages.paint(*slice, QRectF(0, top, page.width(), bottom - top));
            }
            for (int index = 0; index < carried; ++index)
                first = first.next();
            continue;
        }
        for (int index = 0; index < pageCount; ++index)
            pages.paint(*slice, QRectF(QPointF(0, index * page.height()), page));
        if (!end.isValid())
            return;
        first = end;
    }
}

// Whether the PDF file `fileName` was written to its end: a full disk cuts it short without
// the painter noticing.
bool isCompletePdf(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16)
        return false;
    file.seek(file.size() - 16);
    return file.read(16).contains("%%EOF");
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
    setMargins(*printer);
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
    setMargins(*printer);
    return printer;
}

void beginPainting(QPainter& painter, QPrinter& printer)
{
    if (!painter.begin(&printer)) {
        throw PrintError(
            printer.outputFormat() == QPrinter::PdfFormat
                ? QStringLiteral("Soubor %1 nelze zapsat.").arg(printer.outputFileName())
                : QStringLiteral("Tiskárnu %1 nelze použít.").arg(printer.printerName()));
    }
}

namespace {

// The documents of a print, each held while it is printed.
using DocumentAt = std::function<std::shared_ptr<const QTextDocument>(std::size_t)>;

void printEach(QPrinter& printer, std::size_t count, const DocumentAt& document)
{
    QPainter painter;
    beginPainting(painter, printer);
    const QSizeF page = printer.pageRect(QPrinter::DevicePixel).size();
    try {
        for (std::size_t index = 0; index < count; ++index)
            paintDocument(painter, printer, *document(index), page, index == 0);
    } catch (const PrintError&) {
        painter.end();
        throw;
    }
    const bool ended = painter.end();
    const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
    if (!ended || printer.printerState() == QPrinter::Error ||
        printer.printerState() == QPrinter::Aborted ||
        (pdf && !isCompletePdf(printer.outputFileName()))) {
        throw PrintError(
            pdf ? QStringLiteral("Soubor %1 se nepodařilo celý zapsat.")
                      .arg(printer.outputFileName())
                : QStringLiteral("Tiskárna %1 tisk odmítla.").arg(printer.printerName()));
    }
}

} // namespace

void printDocuments(QPrinter& printer, const std::vector<const QTextDocument*>& documents)
{
    printEach(printer, documents.size(), [&](std::size_t index) {
        return std::shared_ptr<const QTextDocument>(documents[index], [](const QTextDocument*) {});
    });
}

void printDocuments(QPrinter& printer, std::size_t count,
                    const std::function<std::unique_ptr<QTextDocument>(std::size_t)>& document)
{
    printEach(printer, count, [&](std::size_t index) {
        return std::shared_ptr<const QTextDocument>(document(index));
    });
}

} // namespace Viewer
