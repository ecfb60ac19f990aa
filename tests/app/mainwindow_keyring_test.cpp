// The password at the main window's start when the user's keyring keeps its key: run
// inside with-secret-service (a real Secret Service on a private session bus).
#include "platform/secretkeyring.h"
#include "platform/windows1250.h"
#include "tests/app/mainwindowfixture.h"
#include "tests/support/testkeyring.h"

namespace WindowTest {
namespace {

class KeyringWindow : public MainWindowFixture {
protected:
    Platform::SecretKeyring userKeyring{
        QStringLiteral("Lumo Mail test ") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())};

    KeyringWindow() { keyring = &userKeyring; }
};

TEST_F(KeyringWindow, PasswordGivenOnceServesTheNextStartWithoutAKeyFile)
{
    storeSettings([](auto&) {});
    answerDialog = [](QDialog& dialog) {
        return typePassword(dialog, QStringLiteral("heslo-ř"));
    };
    openAndActivate();
    EXPECT_EQ(shown, QList<Shown>{loginDialog});
    EXPECT_FALSE(QFile::exists(keyFile));

    window.reset();
    shown.clear();
    TfrLumoMail& restarted = openAndActivate();
    EXPECT_EQ(shown, QList<Shown>{});
    EXPECT_EQ(restarted.FSetup.ID, Platform::windows1250("heslo-ř"));
    EXPECT_TRUE(restarted.Timer1.isOn());
}

TEST_F(KeyringWindow, StoreCopiedToASessionWithoutAKeyringAsksForThePassword)
{
    storeSettings([](auto&) {}, "tajne");
    const QByteArray value = storedValue();

    keyring = nullptr; // the same files, another user's session without a keyring
    TfrLumoMail& main = openAndActivate();
    EXPECT_EQ(shown, QList<Shown>{loginDialog});
    EXPECT_TRUE(main.FSetup.ID.isEmpty());
    EXPECT_EQ(storedValue(), value);
}

TEST_F(KeyringWindow, LockedKeyringAsksForThePasswordAndKeepsTheStoredValue)
{
    storeSettings([](auto&) {}, "tajne");
    const QByteArray value = storedValue();
    ASSERT_TRUE(TestSupport::lockKeyring());

    answerDialog = [](QDialog& dialog) {
        return typePassword(dialog, QStringLiteral("zadane"));
    };
    TfrLumoMail& main = openAndActivate();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], loginDialog);
    EXPECT_EQ(shown[1].kind, QStringLiteral("warning"));
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("klíčenka je zamčená")))
        << shown[1].text.toStdString();
    // The typed password serves this run of the program; nothing replaced the stored one.
    EXPECT_EQ(main.FSetup.ID, "zadane");
    EXPECT_TRUE(main.Timer1.isOn());
    EXPECT_EQ(storedValue(), value);
    EXPECT_FALSE(QFile::exists(keyFile));
}

} // namespace
} // namespace WindowTest
