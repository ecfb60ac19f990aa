#include "viewerui/patienttreeview.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace Viewer {

namespace {

// Rows of the tree's own height.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    explicit FixedHeightDelegate(const PatientTreeView* tree)
        : QStyledItemDelegate(const_cast<PatientTreeView*>(tree)), m_tree(tree)
    {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (m_tree->itemHeight() > 0)
            size.setHeight(m_tree->itemHeight());
        return size;
    }

private:
    const PatientTreeView* m_tree;
};

bool hasNextSibling(const QModelIndex& index)
{
    return index.sibling(index.row() + 1, 0).isValid();
}

} // namespace

PatientTreeView::PatientTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setItemDelegate(new FixedHeightDelegate(this));
}

void PatientTreeView::setLineColour(const QColor& colour)
{
    m_lineColour = colour;
    viewport()->update();
}

void PatientTreeView::setItemHeight(int height)
{
    m_itemHeight = height;
    doItemsLayout();
}

void PatientTreeView::drawBranches(QPainter* painter, const QRect& rect,
                                   const QModelIndex& index) const
{
    // The style's expand and collapse marks first; the lines go where no mark is.
    QTreeWidget::drawBranches(painter, rect, index);
    const int step = indentation();
    if (step <= 0)
        return;
    painter->save();
    painter->setPen(m_lineColour);
    const int centreY = rect.top() + rect.height() / 2;
    // The column of the node itself (the rightmost of the branch area), then one column
    // further left for each ancestor, whose line runs on while it has later siblings.
    int column = rect.right() + 1 - step;
    const int x = column + step / 2;
    if (!model()->hasChildren(index)) {
        painter->drawLine(x, rect.top(), x, hasNextSibling(index) ? rect.bottom() : centreY);
        painter->drawLine(x, centreY, column + step - 2, centreY);
    } else if (hasNextSibling(index)) {
        painter->drawLine(x, rect.top(), x, rect.top() + 2);
        painter->drawLine(x, rect.bottom() - 2, x, rect.bottom());
    }
    for (QModelIndex ancestor = index.parent(); ancestor.isValid(); ancestor = ancestor.parent()) {
        column -= step;
        if (column + step <= rect.left())
            break;
        if (hasNextSibling(ancestor))
            painter->drawLine(column + step / 2, rect.top(), column + step / 2, rect.bottom());
    }
    painter->restore();
}

} // namespace Viewer
