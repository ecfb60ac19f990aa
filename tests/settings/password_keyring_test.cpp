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

TEST_F(PasswordInKeyring, LockedKeyringAsksAgainAndKeepsTheStoredValue)
{
    SavePassword(registry, withKeyring, RegistryKey, "heslo-42");
    const QByteArray value = storedValue();
    ASSERT_TRUE(TestSupport::lockKeyring());

    const Settings::StoredPassword loaded = LoadPassword(registry, withKeyring, RegistryKey);
    EXPECT_EQ(loaded.password, QByteArray());
    EXPECT_EQ(loaded.protection, PasswordProtection::Unreadable);
    EXPECT_EQ(Settings::unreadableReason(loaded), QStringLiteral("keyring: the keyring is locked"));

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

} // namespace
