/*
 * Checks the password window TfrLogin over a registry store in a temporary directory. It must be a
 * tool window with only a close box, open centred over the main window with the password entry
 * focused, echo a star for each character, and accept only a non-empty password, which it stores
 * in the setup's ID. The fixture collects warnings through showWarning instead of showing them.
 * showBoth brings the main window up and active before the login, then processes events so the
 * login's own activation arrives.
 */
#include "app/loginwindow.h"
#include "platform/registrystore.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/uitest.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class LoginWindow : public ::testing::Test {
protected:
    LoginWindow()
    {
        // A fixed geometry gives the centring test a known window to centre over.
        mainWindow.setGeometry(200, 150, 800, 600);
        login.showWarning = [this](const QString& text) {
            warnings << text;
        };
    }

    void showBoth()
    {
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
        login.show();
        // A tool window counts as active with its owner at once; its own activation (and
        // with it the focus) arrives as an event.
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), &login);
    }

    QTemporaryDir dir;
    // dir is declared first, so it is destroyed last, after the store that writes into it.
    Platform::RegistryStore registry{dir.filePath(QStringLiteral("registry.reg"))};
    Settings::TLumoMailSetup setup{registry};
    QWidget mainWindow;
    // login comes after mainWindow, its parent, so it is destroyed first.
    TfrLogin login{setup, &mainWindow};
    QStringList warnings;
};

TEST_F(LoginWindow, IsAToolWindowWithOnlyACloseBox)
{
    EXPECT_EQ(login.windowTitle(), QString::fromUtf8("Přihlášení"));
    const Qt::WindowFlags flags = login.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));

    EXPECT_EQ(control<QLabel>(login, "lblHeslo").text(), QStringLiteral("Heslo"));
    EXPECT_EQ(control<QLineEdit>(login, "txtHeslo").echoMode(), QLineEdit::Password);
    const auto& btnLogin = control<QPushButton>(login, "btnLogin");
    EXPECT_EQ(btnLogin.text(), QString::fromUtf8("Přihlásit"));
    EXPECT_TRUE(btnLogin.isDefault());
}

TEST_F(LoginWindow, OpensCentredOverTheMainWindowWithTheEntryFocused)
{
    showBoth();
    const QPoint offset = login.frameGeometry().center() - mainWindow.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
    EXPECT_TRUE(control<QLineEdit>(login, "txtHeslo").hasFocus());
}

TEST_F(LoginWindow, EchoShowsAStarForEachCharacter)
{
    showBoth();
    auto& txtHeslo = control<QLineEdit>(login, "txtHeslo");
    // typeText sends key events; four characters, two of them non-ASCII, still echo as four stars.
    typeText(&txtHeslo, QString::fromUtf8("Kůň1"));
    EXPECT_EQ(txtHeslo.text(), QString::fromUtf8("Kůň1"));
    EXPECT_EQ(txtHeslo.displayText(), QStringLiteral("****"));
}

struct PressCase : TestSupport::NamedRow {
    const char* typed; // UTF-8
    bool enter;        // Enter in the entry instead of a click on "Přihlásit"
    bool accepted;
    QByteArray id;
};

class LoginWindowPress : public LoginWindow, public ::testing::WithParamInterface<PressCase> {};

TEST_P(LoginWindowPress, AcceptsOnlyATypedPassword)
{
    const PressCase& c = GetParam();
    // A refused password must leave this earlier ID in place.
    setup.ID = "previous";
    showBoth();
    auto& txtHeslo = control<QLineEdit>(login, "txtHeslo");
    typeText(&txtHeslo, QString::fromUtf8(c.typed));
    if (c.enter)
        QTest::keyClick(&txtHeslo, Qt::Key_Return);
    else
        QTest::mouseClick(&control<QPushButton>(login, "btnLogin"), Qt::LeftButton);

    EXPECT_EQ(login.result() == QDialog::Accepted, c.accepted);
    // Accepting closes the window; a refusal keeps it open and records exactly one warning.
    EXPECT_EQ(login.isVisible(), !c.accepted);
    EXPECT_EQ(setup.ID, c.id);
    EXPECT_EQ(warnings,
              c.accepted ? QStringList() : QStringList{QString::fromUtf8("Heslo je prázdné.")});
}

// The ID is stored as Windows-1250 bytes, one per character here; the literal is split because '1'
// is a hex digit and would otherwise join the preceding \x escape.
INSTANTIATE_TEST_SUITE_P(Presses, LoginWindowPress,
                         ::testing::Values(PressCase{"EmptyClicked", "", false, false, "previous"},
                                           PressCase{"EmptyEnter", "", true, false, "previous"},
                                           PressCase{"TypedClicked", "heslo", false, true, "heslo"},
                                           PressCase{"TypedEnterGivesWindows1250", "Kůň1", true,
                                                     true,
                                                     "K\xF9\xF2"
                                                     "1"}),
                         TestSupport::RowName{});

} // namespace
