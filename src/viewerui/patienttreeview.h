// The tree of the viewer window (tvData): patients, senders, reports and result lines, joined
// by tree lines of one colour, with rows of one height, as the window was designed.
#pragma once

#include <QColor>
#include <QTreeWidget>

namespace Viewer {

class PatientTreeView : public QTreeWidget {
public:
    explicit PatientTreeView(QWidget* parent = nullptr);

    // The colour of the lines that join a node to its parent and its siblings.
    void setLineColour(const QColor& colour);
    [[nodiscard]] QColor lineColour() const { return m_lineColour; }

    // The height of every row in pixels.
    void setItemHeight(int height);
    [[nodiscard]] int itemHeight() const { return m_itemHeight; }

protected:
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;

private:
    QColor m_lineColour = Qt::gray;
    int m_itemHeight = 0;
};

} // namespace Viewer
