/*
 * Paints a trend onto a printer page by page. TrendPainter keeps the page size and a vertical pen
 * position, and starts a new page only once the current one has been used. printTrend sets
 * landscape, begins painting, prints the table in column strips and then each row's chart on its
 * own page, and ends the painter. Table text and colours come from tableCells, column widths are
 * measured once in printer font metrics, and each strip repeats caption column 0. Charts are laid
 * out in a QGraphicsScene at a width of 1000 and scaled into the free part of the page.
 */
#include "viewerui/trendprint.h"

#include "platform/windows1250.h"
#include "viewer/renderer.h"
#include "viewerui/printing.h"
#include "viewerui/transcriptview.h"
#include "viewerui/trendchart.h"

#include <QChart>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QPainter>
#include <algorithm>

namespace Viewer {
namespace {

// One printed cell; a missing value gets a default-constructed cell with empty text.
struct TableCell {
    QString text;
    QColor colour;
};

// The table's rows of cells, the header first; column 0 holds the captions.
std::vector<std::vector<TableCell>> tableCells(const Trend& trend)
{
    std::vector<std::vector<TableCell>> rows;
    // The header row has one caption per report; the column count of the whole table is taken from
    // it.
    std::vector<TableCell> header{{QStringLiteral("Vyšetření"), Qt::black}};
    for (const TrendReport& report : trend.reports)
        header.push_back({Platform::fromWindows1250(report.caption), Qt::black});
    rows.push_back(std::move(header));
    for (const TrendRow& row : trend.rows) {
        std::vector<TableCell> cells{{Platform::fromWindows1250(rowCaption(row)), Qt::black}};
        for (const std::optional<TrendCell>& cell : row.cells) {
            if (cell)
                cells.push_back({Platform::fromWindows1250(markedValue(cell->value, cell->mark)),
                                 markQColor(cell->mark)});
            else
                cells.push_back({});
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

class TrendPainter {
public:
    // Only the size of the printable area is kept: drawing uses coordinates from 0,0.
    TrendPainter(QPrinter& printer, QPainter& painter)
        : m_printer(printer), m_painter(painter),
          m_page(printer.pageLayout().paintRectPixels(printer.resolution()))
    {
        m_page.moveTo(0, 0);
    }

    void newPage()
    {
        // The printer is already on its first page, so the first call only resets the position and
        // no blank leading page comes out.
        if (!m_fresh)
            m_printer.newPage();
        m_fresh = false;
        m_y = 0;
    }

    void title(const QString& text)
    {
        QFont font = transcriptFont();
        font.setBold(true);
        font.setUnderline(true);
        m_painter.setFont(font);
        m_painter.setPen(markQColor(1));
        // Measured against the printer, so heights are in printer pixels; the title takes two
        // lines, leaving one blank below it.
        const int height = QFontMetrics(font, &m_printer).lineSpacing();
        m_painter.drawText(QRect(0, m_y, m_page.width(), height), Qt::AlignLeft, text);
        m_y += height * 2;
    }

    // The table in strips of columns that fit the page width.
    void table(const Trend& trend, const QString& heading)
    {
        const auto rows = tableCells(trend);
        const QFont font = transcriptFont();
        const QFontMetrics metrics(font, &m_printer);
        // The width of two blanks is added to every column, the last included.
        const int gap = metrics.horizontalAdvance(QStringLiteral("  "));
        const std::size_t columns = rows.front().size();
        std::vector<int> widths(columns, 0);
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < columns; ++i)
                widths[i] = std::max(widths[i], metrics.horizontalAdvance(row[i].text) + gap);
        }
        // next is the first column not yet printed. The strip.size() == 1 test admits at least one
        // value column even when it is wider than the page, so each pass moves on and the loop
        // ends. Page 1000, widths 300, 400, 400, 500: strips are 0+1 (700), 0+2 (700) and 0+3
        // (800). With no reports the do loop still prints the caption column once.
        std::size_t next = 1;
        do {
            std::vector<std::size_t> strip{0};
            int used = widths[0];
            while (next < columns && (strip.size() == 1 || used + widths[next] <= m_page.width())) {
                used += widths[next];
                strip.push_back(next++);
            }
            // Each strip starts on a new page under the heading.
            newPage();
            title(heading);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // A continuation page repeats the heading but not the header row.
                if (m_y + metrics.lineSpacing() > m_page.height()) {
                    newPage();
                    title(heading);
                }
                int x = 0;
                for (const std::size_t column : strip) {
                    QFont cellFont = font;
                    // Only values are bold, not the header row or the caption column.
                    cellFont.setBold(r > 0 && column > 0);
                    m_painter.setFont(cellFont);
                    m_painter.setPen(rows[r][column].colour);
                    m_painter.drawText(QRect(x, m_y, widths[column], metrics.lineSpacing()),
                                       Qt::AlignLeft, rows[r][column].text);
                    x += widths[column];
                }
                m_y += metrics.lineSpacing();
            }
        } while (next < columns);
    }

    void chart(const Trend& trend, std::size_t row, const QString& heading)
    {
        const ChartData data = chartData(trend, row);
        // A row with no charted points gets no page, even if it has uncharted values.
        if (data.points.empty())
            return;
        newPage();
        title(heading);
        const QString uncharted = unchartedText(data);
        const QFontMetrics metrics(transcriptFont(), &m_printer);
        // Three lines are kept below the chart for the note, only when there is one.
        const int notes = uncharted.isEmpty() ? 0 : metrics.lineSpacing() * 3;
        const QRect target(0, m_y, m_page.width(), m_page.height() - m_y - notes);

        // Laid out at screen size, then scaled onto the page, so that fonts and markers keep
        // their proportions.
        QGraphicsScene scene;
        // QChart is a graphics item: addItem gives it to the scene, which deletes it when the
        // scene goes out of scope at the end of the method.
        QChart* chart = makeTrendChart(trend, row).release();
        scene.addItem(chart); // the scene owns it now
        // Width 1000, height in the target's proportion: a target of 3000 by 1500 gives a layout
        // of 1000 by 500, drawn three times larger.
        const QRectF layout(0, 0, 1000, 1000.0 * target.height() / target.width());
        chart->setGeometry(layout);
        scene.setSceneRect(layout);
        scene.render(&m_painter, target, layout);
        if (!uncharted.isEmpty()) {
            m_painter.setFont(transcriptFont());
            m_painter.setPen(Qt::black);
            m_painter.drawText(QRect(0, target.bottom(), m_page.width(), notes), Qt::TextWordWrap,
                               QStringLiteral("Mimo graf: ") + uncharted);
        }
    }

private:
    QPrinter& m_printer;
    QPainter& m_painter;
    QRect m_page;
    int m_y = 0;
    bool m_fresh = true;
};

} // namespace

// Landscape is set before painting begins and before TrendPainter reads the paint rectangle, so
// m_page already has landscape proportions.
void printTrend(QPrinter& printer, const Trend& trend)
{
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    beginPainting(painter, printer);
    const QString heading =
        QStringLiteral("Vývoj výsledků - ") + Platform::fromWindows1250(trend.patient);
    TrendPainter pages(printer, painter);
    // Table and charts go through one painter, so they form one print job that painter.end()
    // closes.
    pages.table(trend, heading);
    for (std::size_t row = 0; row < trend.rows.size(); ++row)
        pages.chart(trend, row, heading);
    painter.end();
}

} // namespace Viewer
