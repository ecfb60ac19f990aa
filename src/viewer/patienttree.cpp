#include "viewer/patienttree.h"

#include <algorithm>

namespace Viewer {

PatientTree::PatientTree() : m_root(new TreeNode({}, nullptr)) {}

PatientTree::~PatientTree() = default;

TreeNode* PatientTree::FindOrAddNode(TreeNode* parent, QByteArray text, bool addIfMissing,
                                     bool alwaysAdd)
{
    if (alwaysAdd)
        return addChild(parent, std::move(text));
    TreeNode* found = findChild(parent ? *parent : *m_root, text);
    if (found || !addIfMissing)
        return found;
    return addChild(parent, std::move(text));
}

TreeNode* PatientTree::findChild(const TreeNode& owner, const QByteArray& text)
{
    const auto& children = owner.m_children;
    // So few siblings are compared faster than hashed, and need no index.
    constexpr std::size_t maxScanned = 16;
    if (children.size() <= maxScanned) {
        const auto found = std::find_if(children.begin(), children.end(),
                                        [&](const auto& child) { return child->m_text == text; });
        return found == children.end() ? nullptr : found->get();
    }
    ChildIndex& index = m_childIndexes[&owner];
    for (; index.indexedChildren < children.size(); ++index.indexedChildren) {
        TreeNode* child = children[index.indexedChildren].get();
        TreeNode*& first = index.firstByText[child->m_text];
        if (!first)
            first = child;
    }
    return index.firstByText.value(text);
}

TreeNode* PatientTree::addChild(TreeNode* parent, QByteArray text)
{
    TreeNode& owner = parent ? *parent : *m_root;
    owner.m_children.emplace_back(new TreeNode(std::move(text), parent));
    return owner.m_children.back().get();
}

void PatientTree::sortPatients(
    const std::function<bool(const QByteArray&, const QByteArray&)>& less)
{
    auto& patients = m_root->m_children;
    std::stable_sort(patients.begin(), patients.end(),
                     [&](const auto& a, const auto& b) { return less(a->text(), b->text()); });
    // The first patient of each text may have changed places with an equal one: the next
    // look-up indexes them anew.
    m_childIndexes.erase(m_root.get());
}

void PatientTree::clear()
{
    m_root->m_children.clear();
    m_childIndexes.clear();
}

} // namespace Viewer
