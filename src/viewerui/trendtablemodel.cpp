/*
 * Serves a Trend it owns as a flat read-only table: rows are trend.rows, columns trend.reports,
 * and each cell is rows[r].cells[c]. Text is converted from Windows-1250 on every call, and a
 * missing cell returns an empty QVariant for every role.
 */
#include "viewerui/trendtablemodel.h"

#include "platform/windows1250.h"
#include "viewer/renderer.h"
#include "viewerui/trendchart.h"

#include <QFont>

namespace Viewer {

TrendTableModel::TrendTableModel(Trend trend, QObject* parent)
    : QAbstractTableModel(parent), m_trend(std::move(trend))
{}

int TrendTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children: the table has one level.
    return parent.isValid() ? 0 : int(m_trend.rows.size());
}

int TrendTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_trend.reports.size());
}

QVariant TrendTableModel::data(const QModelIndex& index, int role) const
{
    // The index is checked against both counts before it is cast and used to index the vectors.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const std::optional<TrendCell>& cell =
        m_trend.rows[std::size_t(index.row())].cells[std::size_t(index.column())];
    if (!cell)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return Platform::fromWindows1250(markedValue(cell->value, cell->mark));
    case Qt::ForegroundRole:
        return markQColor(cell->mark);
    // Only boldness is set; the rest of the font comes from the view.
    case Qt::FontRole: {
        QFont font;
        font.setBold(true); // as the transcript shows values
        return font;
    }
    case Qt::ToolTipRole:
        // Lower and upper limit joined in Windows-1250 before conversion.
        return Platform::fromWindows1250(cell->lowerLimit + " - " + cell->upperLimit);
    default:
        return {};
    }
}

QVariant TrendTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the display role has headers; a negative section is rejected before the cast to size_t.
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Horizontal && section < columnCount())
        return Platform::fromWindows1250(m_trend.reports[std::size_t(section)].caption);
    if (orientation == Qt::Vertical && section < rowCount())
        return Platform::fromWindows1250(rowCaption(m_trend.rows[std::size_t(section)]));
    return {};
}

} // namespace Viewer
