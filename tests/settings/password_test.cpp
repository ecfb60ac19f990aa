/*
 * Checks that a password saved with SavePassword comes back through LoadPassword while none of its
 * plain forms appears in any file, and how plain, missing and unreadable stored values load. Each
 * test gets a fresh temporary directory that holds both the registry file and the key file passed
 * to DataProtection.
 */
#include "platform/dataprotection.h"
#include "platform/registrystore.h"
#include "settings/lumomailsetup.h"
#include "settings/password.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Settings::LoadPassword;
using Settings::RegistryKey;
using Settings::SavePassword;

class PasswordTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Platform::RegistryStore registry{dir.filePath(QStringLiteral("config/registry.reg"))};
    Platform::DataProtection protection{dir.filePath(QStringLiteral("home/password.key"))};

    // Every byte of every file under the test directory.
    QByteArray everything() const
    {
        QByteArray all;
        // Subdirectories are walked because the registry file lies under config/ and the key file
        // under home/; hidden files are included as well.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // A file that cannot be opened adds nothing instead of failing the search.
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

TEST_F(PasswordTest, StoredPasswordLoadsBackAndNeverStandsInAnyFile)
{
    const QByteArray password("\x8A\x9D\x45rbina-42");
    SavePassword(registry, protection, RegistryKey, password);

    EXPECT_EQ(LoadPassword(registry, protection, RegistryKey).password, password);
    const QByteArray files = everything();
    // The password is looked for three ways: raw, by its ASCII tail alone, and as the UTF-8 form
    // of its Latin-1 reading.
    EXPECT_FALSE(files.contains(password));
    EXPECT_FALSE(files.contains("rbina-42"));
    EXPECT_FALSE(files.contains(QString::fromLatin1(password).toUtf8()));
}

TEST_F(PasswordTest, MissingPasswordLoadsEmpty)
{
    EXPECT_EQ(LoadPassword(registry, protection, RegistryKey).password, QByteArray());
}

TEST_F(PasswordTest, PlainPasswordOfAnEarlierReleaseLoadsAsItselfUntilSavedAgain)
{
    // Written straight into the store, bypassing SavePassword, so the value is unprotected.
    registry.WriteSetting(RegistryKey, "ID", "old-plain");
    EXPECT_EQ(LoadPassword(registry, protection, RegistryKey).password, QByteArray("old-plain"));

    SavePassword(registry, protection, RegistryKey, "old-plain");
    EXPECT_NE(registry.ReadSetting(RegistryKey, "ID"), QByteArray("old-plain"));
    EXPECT_EQ(LoadPassword(registry, protection, RegistryKey).password, QByteArray("old-plain"));
}

TEST_F(PasswordTest, ProtectedValueThatCannotBeUnprotectedLoadsEmpty)
{
    SavePassword(registry, protection, RegistryKey, "secret");
    // The store carried to another machine, whose key differs.
    const Platform::DataProtection otherMachine(dir.filePath(QStringLiteral("other.key")));
    (void)otherMachine.protect("x");
    EXPECT_EQ(LoadPassword(registry, otherMachine, RegistryKey).password, QByteArray());

    QByteArray damaged = registry.ReadSetting(RegistryKey, "ID");
    // Cutting four bytes off the end damages a value protected under the right key, and that value
    // must load empty too.
    damaged.chop(4);
    registry.WriteSetting(RegistryKey, "ID", damaged);
    EXPECT_EQ(LoadPassword(registry, protection, RegistryKey).password, QByteArray());
}
