// The filter field above the viewer's tree: what is typed narrows the patients to those whose
// line (name and birth number) contains it, whatever the letter case and diacritics. Rows
// are hidden, never rebuilt, so that a key press stays instant over tens of thousands of
// patients. Enter chooses the first patient still shown.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTreeWidget>
#include <functional>
#include <vector>

namespace Viewer {

class PatientFilter : public QLineEdit {
public:
    // `choose` is called on Enter with the first patient shown, when there is one.
    PatientFilter(QTreeWidget& tree, std::function<void(QTreeWidgetItem*)> choose,
                  QWidget* parent = nullptr);

    // Takes the patients of the tree once it was filled anew and applies the text to them.
    void takePatients();

    // The first patient not hidden by the text; null when none is shown.
    [[nodiscard]] QTreeWidgetItem* firstShown() const;

private:
    void apply(const QString& text);

    QTreeWidget& m_tree;
    std::function<void(QTreeWidgetItem*)> m_choose;
    // Per patient row of the tree: its line folded once, and whether it is hidden now.
    std::vector<QString> m_keys;
    std::vector<bool> m_hidden;
};

} // namespace Viewer
