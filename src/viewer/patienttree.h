// The tree of received data: patients (level 0), senders (1), reports (2) and line records
// (3). Every datum travels in the text of a node (Windows-1250); the lowest level is a
// record of fields separated by "|". Both file readers build it, the renderer and the
// printing read it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Viewer {

// Kept to its text, parent and children (its level is counted, not kept): the tree holds
// hundreds of thousands of nodes, and each byte of a node counts that many times.
class TreeNode {
public:
    [[nodiscard]] const QByteArray& text() const { return m_text; }
    [[nodiscard]] TreeNode* parent() const { return m_parent; }
    // 0 for a patient, one more for each step down: the number of nodes above.
    [[nodiscard]] int level() const
    {
        int level = 0;
        for (const TreeNode* above = m_parent; above; above = above->m_parent)
            ++level;
        return level;
    }
    [[nodiscard]] const std::vector<std::unique_ptr<TreeNode>>& children() const
    {
        return m_children;
    }

private:
    friend class PatientTree;
    TreeNode(QByteArray text, TreeNode* parent) : m_text(std::move(text)), m_parent(parent) {}

    QByteArray m_text;
    TreeNode* m_parent;
    std::vector<std::unique_ptr<TreeNode>> m_children;
};

class PatientTree {
public:
    PatientTree();
    ~PatientTree();

    // Looks through the children of `parent` (the patients when it is null), in order, for
    // the first whose text equals `text` byte for byte. Adds a new last child with that text
    // when none was found and `addIfMissing` is set, or whenever `alwaysAdd` is set (and then
    // without looking). Returns the added node, else the found node, else null.
    TreeNode* FindOrAddNode(TreeNode* parent, QByteArray text, bool addIfMissing,
                            bool alwaysAdd = false);

    [[nodiscard]] const std::vector<std::unique_ptr<TreeNode>>& patients() const
    {
        return m_root->m_children;
    }
    [[nodiscard]] bool isEmpty() const { return patients().empty(); }

    // Orders the patients by `less` (stable); the nodes below keep the order they were
    // added in.
    void sortPatients(const std::function<bool(const QByteArray&, const QByteArray&)>& less);

    void clear();

private:
    // The first child of each text of a node with many children (the patients above all),
    // so that a look-up does not scan thousands of siblings. It covers the first `indexedChildren`
    // children: those added later are entered at the next look-up.
    struct ChildIndex {
        QHash<QByteArray, TreeNode*> firstByText;
        std::size_t indexedChildren = 0;
    };

    // The first child of `owner` with this text, or null.
    TreeNode* findChild(const TreeNode& owner, const QByteArray& text);
    // A new last child of `parent` (a patient when it is null).
    TreeNode* addChild(TreeNode* parent, QByteArray text);

    std::unique_ptr<TreeNode> m_root; // invisible: its children are the patients
    std::unordered_map<const TreeNode*, ChildIndex> m_childIndexes;
};

} // namespace Viewer
