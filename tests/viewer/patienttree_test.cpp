/*
 * Tests PatientTree's FindOrAddNode, node levels, sorting and clearing. With a null parent it
 * works on the top-level patients. With the third argument false it only looks up and gives null
 * on a miss; with true it returns an existing node of equal text or adds one. A fourth argument
 * true adds a new node even when that text is already there.
 */
#include "viewer/patienttree.h"

#include <gtest/gtest.h>
#include <string>

namespace Viewer {
namespace {

QByteArray numbered(const char* text, int number)
{
    return QByteArray(text) + QByteArray::number(number);
}

// Many siblings (more than a look-up compares one by one), some texts twice.
class ManyChildrenTest : public testing::Test {
protected:
    // Forty forced additions over thirty texts: i = 30 to 39 repeat patient 0 to patient 9, so the
    // tree starts with 40 patients, ten texts held twice.
    void SetUp() override
    {
        for (int i = 0; i < 40; ++i)
            m_tree.FindOrAddNode(nullptr, numbered("patient ", i % 30), true, true);
    }

    PatientTree m_tree;
};

TEST_F(ManyChildrenTest, FindsTheFirstChildOfEqualText)
{
    const auto& patients = m_tree.patients();
    // Index 5 is the node from i = 5, not its twin from i = 35; "patient 35" never exists, since i
    // % 30 stays below 30.
    EXPECT_EQ(m_tree.FindOrAddNode(nullptr, "patient 5", false), patients[5].get());
    EXPECT_EQ(m_tree.FindOrAddNode(nullptr, "patient 35", false), nullptr);
}

TEST_F(ManyChildrenTest, FindsChildrenAddedAfterAnEarlierLookUp)
{
    // The look-up comes before the additions, so the later look-ups show that new nodes are still
    // found.
    EXPECT_EQ(m_tree.FindOrAddNode(nullptr, "patient 7", false), m_tree.patients()[7].get());
    TreeNode* added = m_tree.FindOrAddNode(nullptr, "late", true);
    m_tree.FindOrAddNode(nullptr, "late", true, true);
    m_tree.FindOrAddNode(nullptr, "patient 7", true, true);
    EXPECT_EQ(m_tree.FindOrAddNode(nullptr, "late", false), added);
    EXPECT_EQ(m_tree.FindOrAddNode(nullptr, "patient 7", true), m_tree.patients()[7].get());
    EXPECT_EQ(m_tree.patients().size(), 43u);
}

TEST_F(ManyChildrenTest, FindsTheFirstInTheSortedOrder)
{
    // Equal texts keep their order; "patient 3" from i = 33 comes after the one from i = 3.
    TreeNode* first = m_tree.FindOrAddNode(nullptr, "patient 3", false);
    // A descending byte order puts "patient 9" first, since '9' is above every other first digit;
    // equal texts keep the order they had.
    m_tree.sortPatients([](const QByteArray& a, const QByteArray& b) { return a > b; });
    // After sorting, the look-up still returns the node from i = 3, the first of its text in the
    // new order.
    EXPECT_EQ(m_tree.FindOrAddNode(nullptr, "patient 3", false), first);
    const auto& patients = m_tree.patients();
    EXPECT_EQ(patients.front()->text(), "patient 9");
    EXPECT_EQ(m_tree.FindOrAddNode(nullptr, "patient 9", false), patients.front().get());
}

TEST(PatientTreeTest, LevelCountsTheNodesAbove)
{
    PatientTree tree;
    // Each node hangs under the one before it, so level() counts its ancestors: 0 for a patient up
    // to 3 for the record.
    TreeNode* patient = tree.FindOrAddNode(nullptr, "patient", true);
    TreeNode* sender = tree.FindOrAddNode(patient, "sender", true);
    TreeNode* report = tree.FindOrAddNode(sender, "202401010000", true);
    TreeNode* record = tree.FindOrAddNode(report, "P|a|1", true, true);
    EXPECT_EQ(patient->level(), 0);
    EXPECT_EQ(sender->level(), 1);
    EXPECT_EQ(report->level(), 2);
    EXPECT_EQ(record->level(), 3);
    EXPECT_EQ(record->parent(), report);
    // A record added to no node is at the top.
    EXPECT_EQ(tree.FindOrAddNode(nullptr, "P|b|2", true, true)->level(), 0);
}

TEST(PatientTreeTest, ClearForgetsTheChildren)
{
    PatientTree tree;
    for (int i = 0; i < 20; ++i)
        tree.FindOrAddNode(nullptr, numbered("p", i), true);
    ASSERT_NE(tree.FindOrAddNode(nullptr, "p3", false), nullptr);
    // clear drops all 20 patients, and a look-up afterwards no longer finds one that was found
    // just before.
    tree.clear();
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.FindOrAddNode(nullptr, "p3", false), nullptr);
}

} // namespace
} // namespace Viewer
