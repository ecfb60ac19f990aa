/*
 * Drives a shown DirectoryChooser by typing into its file-name edit and clicking its Open button,
 * then checks whether a missing directory was asked about, created, reported or left alone. The
 * chooser's confirm and warn hooks are replaced by lambdas that record their texts into questions
 * and warnings, and confirm returns answer, so no message box or nested event loop runs. Each test
 * builds its chooser inside a fresh temporary root.
 */
#include "settingsui/directorychooser.h"
#include "tests/support/printers.h"
#include "tests/support/uitest.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using Settings::DirectoryChooser;

namespace {

class DirectoryChooserTest : public ::testing::Test {
protected:
    QString inRoot(const char* relative) const
    {
        return root.path() + QLatin1Char('/') + QLatin1String(relative);
    }

    // Shown without a nested event loop; the answers to its questions are recorded.
    void show(const QString& start)
    {
        // emplace builds the chooser only once the start path is known, and the hooks are set
        // before show so that the first accept already goes through them.
        chooser.emplace(nullptr, start);
        chooser->confirm = [this](const QString& question) {
            questions << question;
            return answer;
        };
        chooser->warn = [this](const QString& message) {
            warnings << message;
        };
        chooser->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*chooser));
    }
    QLineEdit& nameEdit() { return control<QLineEdit>(*chooser, "fileNameEdit"); }
    void pressAccept()
    {
        QPushButton* accept =
            control<QDialogButtonBox>(*chooser, "buttonBox").button(QDialogButtonBox::Open);
        ASSERT_NE(accept, nullptr);
        // The button must be enabled, or the click below would reach nothing and the test would
        // check a chooser that never tried to accept.
        EXPECT_TRUE(accept->isEnabled());
        QTest::mouseClick(accept, Qt::LeftButton);
    }
    // The exact question expected for a directory, with the directory on a line of its own between
    // two fixed parts.
    static QString question(const QString& directory)
    {
        return QString::fromUtf8("Adresář\n") + directory +
               QString::fromUtf8("\nneexistuje. Vytvořit?");
    }

    QTemporaryDir root;
    std::optional<DirectoryChooser> chooser;
    // What the recorded confirm returns; a test sets it before show.
    bool answer = true;
    QStringList questions;
    QStringList warnings;
};

TEST_F(DirectoryChooserTest, TypedMissingDirectoryIsCreatedWithItsParentsAfterConfirmation)
{
    show(root.path());
    QTest::keyClicks(&nameEdit(), QStringLiteral("practice/export"));
    pressAccept();

    // Exactly one question, naming the full path, and both levels exist afterwards.
    EXPECT_EQ(questions, QStringList{question(inRoot("practice/export"))});
    EXPECT_TRUE(QFileInfo(inRoot("practice/export")).isDir());
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    EXPECT_EQ(chooser->selectedFiles().value(0), inRoot("practice/export"));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(DirectoryChooserTest, DeclinedCreationKeepsTheChooserOpen)
{
    answer = false;
    show(root.path());
    QTest::keyClicks(&nameEdit(), QStringLiteral("practice"));
    pressAccept();

    // A declined question leaves the chooser open and unaccepted, and nothing is created.
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(inRoot("practice")));
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_NE(chooser->result(), QDialog::Accepted);
}

TEST_F(DirectoryChooserTest, MissingStartDirectoryIsOfferedForCreation)
{
    // The trailing separator is dropped: the chooser opens at the existing parent with the missing
    // tail in the name edit, so root/new/import/ shows root with new/import typed.
    show(inRoot("new/import/"));
    EXPECT_EQ(QDir(chooser->directory()).absolutePath(), root.path());
    EXPECT_EQ(nameEdit().text(), QStringLiteral("new/import"));
    pressAccept();

    EXPECT_EQ(questions, QStringList{question(inRoot("new/import"))});
    EXPECT_TRUE(QFileInfo(inRoot("new/import")).isDir());
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
}

TEST_F(DirectoryChooserTest, ExistingStartDirectoryIsChosenWithoutQuestion)
{
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("export")));
    show(inRoot("export/"));
    pressAccept();

    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    EXPECT_EQ(chooser->selectedFiles().value(0), inRoot("export"));
}

TEST_F(DirectoryChooserTest, DirectoryThatCannotBeCreatedIsReportedAndTheChooserStays)
{
    // A plain file named file blocks creating file/sub, so creation fails after the question is
    // answered yes.
    QFile blocker(inRoot("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    show(root.path());
    QTest::keyClicks(&nameEdit(), QStringLiteral("file/sub"));
    pressAccept();

    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(warnings, QStringList{QString::fromUtf8("Adresář\n") + inRoot("file/sub") +
                                    QString::fromUtf8("\nnelze vytvořit.")});
    EXPECT_TRUE(chooser->isVisible());
}

} // namespace
