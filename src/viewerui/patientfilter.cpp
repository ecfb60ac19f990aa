#include "viewerui/patientfilter.h"

#include "viewer/searchfold.h"

namespace Viewer {

PatientFilter::PatientFilter(QTreeWidget& tree, std::function<void(QTreeWidgetItem*)> choose,
                             QWidget* parent)
    : QLineEdit(parent), m_tree(tree), m_choose(std::move(choose))
{
    setPlaceholderText(QStringLiteral("Hledat pacienta (jméno nebo rodné číslo)"));
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { apply(text); });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (QTreeWidgetItem* first = firstShown())
            m_choose(first);
    });
}

void PatientFilter::takePatients()
{
    const int count = m_tree.topLevelItemCount();
    m_keys.clear();
    m_keys.reserve(std::size_t(count));
    for (int row = 0; row < count; ++row)
        m_keys.push_back(foldForSearch(m_tree.topLevelItem(row)->text(0)));
    // New items are all shown.
    m_hidden.assign(std::size_t(count), false);
    apply(text());
}

QTreeWidgetItem* PatientFilter::firstShown() const
{
    const int count = m_tree.topLevelItemCount();
    for (int row = 0; row < count; ++row) {
        QTreeWidgetItem* patient = m_tree.topLevelItem(row);
        if (!patient->isHidden())
            return patient;
    }
    return nullptr;
}

void PatientFilter::apply(const QString& text)
{
    // The tree was emptied or filled behind the filter's back: its rows are taken anew.
    if (m_keys.size() != std::size_t(m_tree.topLevelItemCount())) {
        takePatients();
        return;
    }
    const QString typed = foldForSearch(text);
    // Only rows whose state changes are touched: each change costs the view a look-up.
    for (std::size_t row = 0; row < m_keys.size(); ++row) {
        const bool hide = !m_keys[row].contains(typed);
        if (hide != m_hidden[row]) {
            m_tree.topLevelItem(int(row))->setHidden(hide);
            m_hidden[row] = hide;
        }
    }
}

} // namespace Viewer
