#include "patienttree.h"

#include <algorithm>

namespace Viewer {

PatientTree::PatientTree() : m_root(new TreeNode({}, nullptr, -1)) {}

PatientTree::~PatientTree() = default;

TreeNode* PatientTree::FindOrAddNode(TreeNode* parent, QByteArrayView text, bool addIfMissing,
                                     bool alwaysAdd)
{
    TreeNode* owner = parent ? parent : m_root.get();
    const QByteArray key = text.toByteArray();
    TreeNode* found = owner->m_firstChildByText.value(key);
    if (!alwaysAdd && (found || !addIfMissing))
        return found;

    owner->m_children.emplace_back(new TreeNode(key, parent, owner->m_level + 1));
    TreeNode* added = owner->m_children.back().get();
    if (!found)
        owner->m_firstChildByText.insert(key, added);
    return added;
}

void PatientTree::sortPatients(
    const std::function<bool(const QByteArray&, const QByteArray&)>& less)
{
    auto& patients = m_root->m_children;
    std::stable_sort(patients.begin(), patients.end(),
                     [&](const auto& a, const auto& b) { return less(a->text(), b->text()); });
    // The first patient of each text may have changed places with an equal one.
    m_root->m_firstChildByText.clear();
    for (auto it = patients.rbegin(); it != patients.rend(); ++it)
        m_root->m_firstChildByText.insert((*it)->text(), it->get());
}

void PatientTree::clear()
{
    m_root->m_children.clear();
    m_root->m_firstChildByText.clear();
}

} // namespace Viewer
