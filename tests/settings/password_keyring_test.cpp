// The stored password under the keyring's key, against the real Secret Service that
// with-secret-service starts.
#include "platform/dataprotection.h"
#include "platform/registrystore.h"
#include "platform/secretkeyring.h"
#include "settings/lumomailsetup.h"
#include "settings/password.h"
#include "tests/support/testkeyring.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Settings::LoadPassword;
using Settings::MovePasswordToKeyring;
using Settings::PasswordProtection;
using Settings::RegistryKey;
using Settings::SavePassword;

namespace {

class PasswordInKeyring : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString keyFile = dir.filePath(QStringLiteral("home/password.key"));
    Platform::RegistryStore registry{dir.filePath(QStringLiteral("config/registry.reg"))};
    Platform::SecretKeyring keyring{
        QStringLiteral("Lumo Mail test ") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    Platform::DataProtection withKeyring{keyFile, &keyring};
    Platform::DataProtection keyFileOnly{keyFile};

    QByteArray storedValue() const { return registry.ReadSetting(RegistryKey, "ID"); }
};

TEST_F(PasswordInKeyring, IsStoredUnderTheKeyringsKeyWithoutAKeyFile)
{
    SavePassword(registry, withKeyring, RegistryKey, "heslo-42");

    EXPECT_TRUE(Platform::DataProtection::isProtected(storedValue()));
    EXPECT_FALSE(storedValue().contains("heslo-42"));
    EXPECT_FALSE(QFile::exists(keyFile));
    const Settings::StoredPassword loaded = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(loaded.password, "heslo-42");
    EXPECT_EQ(loaded.protection, PasswordProtection::Keyring);
}

TEST_F(PasswordInKeyring, StoreCopiedToASessionWithoutTheKeyringCannotBeRead)
{
    SavePassword(registry, withKeyring, RegistryKey, "heslo-42");
    const QByteArray value = storedValue();

    // The registry store and the program directory carried to another user's session,
    // where no keyring runs: the password is asked for again, and the value stays.
    const Settings::StoredPassword elsewhere = LoadPassword(registry, keyFileOnly, RegistryKey);
    EXPECT_EQ(elsewhere.password, QByteArray());
    EXPECT_EQ(elsewhere.protection, PasswordProtection::Unreadable);
    EXPECT_EQ(storedValue(), value);
    EXPECT_FALSE(MovePasswordToKeyring(registry, keyFileOnly, RegistryKey, elsewhere));
    EXPECT_EQ(storedValue(), value);
}

TEST_F(PasswordInKeyring, KeyFilePasswordMovesToTheKeyringAtLogin)
{
    // Stored while no keyring ran.
    SavePassword(registry, keyFileOnly, RegistryKey, "z doby bez klicenky");
    ASSERT_TRUE(QFile::exists(keyFile));
    const QByteArray underKeyFile = storedValue();

    // Reading alone changes nothing.
    const Settings::StoredPassword loaded = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(loaded.password, "z doby bez klicenky");
    EXPECT_EQ(loaded.protection, PasswordProtection::KeyFile);
    EXPECT_EQ(storedValue(), underKeyFile);
    EXPECT_TRUE(QFile::exists(keyFile));

    // The login moves it: protected anew in memory, never written out in clear.
    EXPECT_TRUE(MovePasswordToKeyring(registry, withKeyring, RegistryKey, loaded));
    EXPECT_NE(storedValue(), underKeyFile);
    EXPECT_FALSE(storedValue().contains("bez klicenky"));
    EXPECT_FALSE(QFile::exists(keyFile));
    const Settings::StoredPassword moved = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(moved.password, "z doby bez klicenky");
    EXPECT_EQ(moved.protection, PasswordProtection::Keyring);
    // Once there, it stays where it is.
    EXPECT_FALSE(MovePasswordToKeyring(registry, withKeyring, RegistryKey, moved));
}

TEST_F(PasswordInKeyring, ChosenKeyFileStaysTheKeysPlaceUntilAPlainLogin)
{
    // `login --no-keyring` while a keyring runs.
    SavePassword(registry, withKeyring, RegistryKey, "bez prihlaseni", Settings::KeyPlace::KeyFile);
    ASSERT_TRUE(QFile::exists(keyFile));
    EXPECT_TRUE(Settings::KeyFileChosen(registry, RegistryKey));
    EXPECT_EQ(keyring.read(QStringLiteral("password key")).status,
              Platform::SecretKeyring::Status::NotFound);
    const QByteArray underKeyFile = storedValue();

    // No later start moves it, nor does a password typed into the window.
    const Settings::StoredPassword loaded = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(loaded.password, "bez prihlaseni");
    EXPECT_EQ(loaded.protection, PasswordProtection::KeyFile);
    EXPECT_FALSE(MovePasswordToKeyring(registry, withKeyring, RegistryKey, loaded));
    EXPECT_EQ(storedValue(), underKeyFile);
    SavePassword(registry, withKeyring, RegistryKey, "zadane v okne");
    EXPECT_EQ(LoadPassword(registry, withKeyring, RegistryKey).protection,
              PasswordProtection::KeyFile);
    EXPECT_TRUE(QFile::exists(keyFile));
    EXPECT_EQ(keyring.read(QStringLiteral("password key")).status,
              Platform::SecretKeyring::Status::NotFound);

    // A plain login goes back to the keyring, and the key file goes.
    SavePassword(registry, withKeyring, RegistryKey, "zpet", Settings::KeyPlace::Keyring);
    EXPECT_FALSE(Settings::KeyFileChosen(registry, RegistryKey));
    EXPECT_FALSE(QFile::exists(keyFile));
    const Settings::StoredPassword back = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(back.password, "zpet");
    EXPECT_EQ(back.protection, PasswordProtection::Keyring);
}

TEST_F(PasswordInKeyring, LockedKeyringAsksAgainAndKeepsTheStoredValue)
{
    SavePassword(registry, withKeyring, RegistryKey, "heslo-42");
    const QByteArray value = storedValue();
    ASSERT_TRUE(TestSupport::lockKeyring());

    const Settings::StoredPassword loaded = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(loaded.password, QByteArray());
    EXPECT_EQ(loaded.protection, PasswordProtection::Unreadable);
    EXPECT_EQ(Settings::unreadableReason(loaded), QStringLiteral("klíčenka: klíčenka je zamčená"));

    // A password typed now cannot be protected: nothing is stored, in clear or otherwise.
    EXPECT_THROW(SavePassword(registry, withKeyring, RegistryKey, "nove"), std::runtime_error);
    EXPECT_EQ(storedValue(), value);
    EXPECT_FALSE(QFile::exists(keyFile));
}

TEST_F(PasswordInKeyring, LockedKeyringLeavesAKeyFilePasswordWhereItIs)
{
    SavePassword(registry, keyFileOnly, RegistryKey, "heslo-42");
    const QByteArray value = storedValue();
    ASSERT_TRUE(TestSupport::lockKeyring());

    const Settings::StoredPassword loaded = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(loaded.password, "heslo-42");
    EXPECT_EQ(loaded.protection, PasswordProtection::KeyFile);
    EXPECT_FALSE(MovePasswordToKeyring(registry, withKeyring, RegistryKey, loaded));
    EXPECT_EQ(storedValue(), value);
    EXPECT_TRUE(QFile::exists(keyFile));
}

// Last of the cases that lock: it needs no keyring that opens.
TEST_F(PasswordInKeyring, ChosenKeyFileServesWithTheKeyringLocked)
{
    SavePassword(registry, withKeyring, RegistryKey, "po restartu", Settings::KeyPlace::KeyFile);
    ASSERT_TRUE(TestSupport::lockKeyring());

    const Settings::StoredPassword loaded = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(loaded.password, "po restartu");
    EXPECT_EQ(loaded.protection, PasswordProtection::KeyFile);
    EXPECT_EQ(loaded.keyringError, QString());
    // A password typed now is stored as well: the locked keyring is not asked.
    SavePassword(registry, withKeyring, RegistryKey, "nove");
    EXPECT_EQ(LoadPassword(registry, withKeyring, RegistryKey).password, "nove");
}

} // namespace
