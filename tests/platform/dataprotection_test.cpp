/*
 * Tests DataProtection against a key file in a fresh temporary directory for each test. Protecting
 * gives printable, marked text that differs on every call and unprotects back to the secret. The
 * key file appears on first use with 32 bytes and owner-only permissions. Text from another key,
 * or altered, cut, malformed, unmarked or without a key file, unprotects to no secret.
 */
#include "platform/dataprotection.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Platform::DataProtection;

class DataProtectionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members initialize in declaration order, so dir must come before keyFile and keyFile before
    // protection; the keys subdirectory does not exist yet, so the first protect call has to
    // create it as well.
    QString keyFile = dir.filePath(QStringLiteral("keys/password.key"));
    DataProtection protection{keyFile};
};

TEST_F(DataProtectionTest, ProtectedTextHidesTheSecretAndGivesItBack)
{
    const QByteArray secret("Tajn\xE9 heslo 123");
    const QByteArray stored = protection.protect(secret);

    EXPECT_TRUE(DataProtection::isProtected(stored));
    EXPECT_FALSE(stored.contains(secret));
    EXPECT_FALSE(stored.contains("heslo"));
    // Each byte is checked on its own to lie between 0x20 and 0x7E.
    for (const char c : stored)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "protected text must stay printable";
    EXPECT_EQ(protection.unprotect(stored).secret, secret);
    // A fresh nonce every time: the same password never gives the same text twice.
    EXPECT_NE(protection.protect(secret), stored);
}

TEST_F(DataProtectionTest, KeyFileIsCreatedOnFirstUseReadableOnlyByItsOwner)
{
    EXPECT_FALSE(QFile::exists(keyFile));
    (void)protection.protect("x");
    ASSERT_TRUE(QFile::exists(keyFile));
    EXPECT_EQ(QFile(keyFile).size(), 32);
    EXPECT_EQ(QFile::permissions(keyFile), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The key stays the same from then on.
    const QByteArray stored = protection.protect("y");
    // A second DataProtection on the same path reads the key already written instead of making a
    // new one, so it unprotects what the first produced.
    EXPECT_EQ(DataProtection(keyFile).unprotect(stored).secret, QByteArray("y"));
}

TEST_F(DataProtectionTest, TextThatCannotBeUnprotectedGivesNothing)
{
    const QByteArray stored = protection.protect("secret");

    QTemporaryDir otherMachine;
    DataProtection other(otherMachine.filePath(QStringLiteral("password.key")));
    (void)other.protect("their own");

    QByteArray altered = stored;
    // A character well inside the base64 text, so that whole bits of the tag change.
    const qsizetype middle = altered.size() - 12;
    // Switching between 'A' and 'B' guarantees the new character differs from the one it replaces.
    altered[middle] = altered[middle] == 'A' ? 'B' : 'A';

    // other has already created its own key by protecting, so this tests mismatched keys rather
    // than a missing key file.
    EXPECT_EQ(other.unprotect(stored).secret, std::nullopt) << "another machine's key";
    EXPECT_EQ(protection.unprotect(altered).secret, std::nullopt) << "altered text";
    EXPECT_EQ(protection.unprotect(stored.left(20)).secret, std::nullopt) << "cut text";
    EXPECT_EQ(protection.unprotect(stored + "!").secret, std::nullopt) << "not base64";
    EXPECT_EQ(protection.unprotect("plain password").secret, std::nullopt) << "no marker";
    EXPECT_EQ(DataProtection(dir.filePath(QStringLiteral("missing.key"))).unprotect(stored).secret,
              std::nullopt)
        << "no key file";
}
