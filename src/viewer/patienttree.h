// The tree of received data: patients (level 0), senders (1), reports (2) and line records
// (3). Every datum travels in the text of a node (Windows-1250); the lowest level is a
// record of fields separated by "|". Both file readers build it, the renderer and the
// printing read it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <functional>
#include <memory>
#include <vector>

namespace Viewer {

class TreeNode {
public:
    [[nodiscard]] const QByteArray& text() const { return m_text; }
    [[nodiscard]] TreeNode* parent() const { return m_parent; }
    // 0 for a patient, one more for each step down.
    [[nodiscard]] int level() const { return m_level; }
    [[nodiscard]] const std::vector<std::unique_ptr<TreeNode>>& children() const
    {
        return m_children;
    }

private:
    friend class PatientTree;
    TreeNode(QByteArray text, TreeNode* parent, int level)
        : m_text(std::move(text)), m_parent(parent), m_level(level)
    {}

    QByteArray m_text;
    TreeNode* m_parent;
    int m_level;
    std::vector<std::unique_ptr<TreeNode>> m_children;
    // The first child of each text, so that a look-up does not scan thousands of siblings.
    QHash<QByteArray, TreeNode*> m_firstChildByText;
};

class PatientTree {
public:
    PatientTree();
    ~PatientTree();

    // Looks through the children of `parent` (the patients when it is null), in order, for
    // the first whose text equals `text` byte for byte. Adds a new last child with that text
    // when none was found and `addIfMissing` is set, or whenever `alwaysAdd` is set.
    // Returns the added node, else the found node, else null.
    TreeNode* FindOrAddNode(TreeNode* parent, QByteArrayView text, bool addIfMissing,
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
    std::unique_ptr<TreeNode> m_root; // invisible: its children are the patients
};

} // namespace Viewer
