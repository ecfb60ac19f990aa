// The keyring and the protection over it, against the real Secret Service that
// with-secret-service starts (GNOME Keyring on a private session bus).
#include "platform/dataprotection.h"
#include "platform/secretkeyring.h"
#include "tests/support/testkeyring.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using Platform::DataProtection;
using Platform::KeySource;
using Platform::SecretKeyring;
using Status = SecretKeyring::Status;

namespace {

// keyFile lies in a home subdirectory that does not exist, so tests can check that neither the
// file nor its directory gets created. The members must be declared in this order: protection
// holds a pointer to keyring, and keyFile is built from dir.
class Keyring : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString keyFile = dir.filePath(QStringLiteral("home/password.key"));
    // Each test's entries under a name of its own, so that cases do not see each other's.
    SecretKeyring keyring{
        QStringLiteral("Lumo Mail test ") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    // Gets the keyring's address; declared last, so it is destroyed before the keyring it points
    // to.
    DataProtection protection{keyFile, &keyring};
};

TEST_F(Keyring, IsFoundOnTheSessionBusAndKeepsWhatIsWritten)
{
    ASSERT_TRUE(keyring.present());
    EXPECT_EQ(keyring.read(QStringLiteral("entry")).status, Status::NotFound);

    // The length is given explicitly so that the leading zero byte and the bytes after it are kept
    // in the array.
    const QByteArray binary("\0\x01\xFF key bytes", 14);
    ASSERT_EQ(keyring.write(QStringLiteral("entry"), binary).status, Status::Done);
    const SecretKeyring::Result read = keyring.read(QStringLiteral("entry"));
    EXPECT_EQ(read.status, Status::Done);
    EXPECT_EQ(read.data, binary);
    // Another program's entries are not this one's.
    EXPECT_EQ(SecretKeyring(QStringLiteral("Another program")).read(QStringLiteral("entry")).status,
              Status::NotFound);
}

// Each round starts three protector helpers at once under a fresh service name. Their outputs must
// all open with the one key left in the keyring, which means a process that lost the race to
// create the key must have protected with the winner's key.
TEST_F(Keyring, ProcessesCreatingTheKeyAtOnceAllProtectUnderTheOneThatStays)
{
    constexpr int rounds = 10;
    constexpr int processes = 3;
    for (int round = 0; round < rounds; ++round) {
        // A service of its own each round: the key is created anew.
        const QString service = keyring.service() + QStringLiteral(" round %1").arg(round);
        std::vector<std::unique_ptr<QProcess>> started;
        for (int index = 0; index < processes; ++index) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral(KEYRING_PROTECTOR_PATH),
                           {keyFile, service, QStringLiteral("heslo %1").arg(index)});
            started.push_back(std::move(process));
        }
        // Built only after all helpers have started, and used to open every output of the round.
        const SecretKeyring raceKeyring(service);
        const DataProtection opening(keyFile, &raceKeyring);
        for (int index = 0; index < processes; ++index) {
            QProcess& process = *started[size_t(index)];
            // The end of a sibling interrupts the wait (EINTR): wait again until it ends.
            while (process.state() != QProcess::NotRunning)
                process.waitForFinished(-1);
            // The helper's standard output is the protected value, and it is opened right below.
            ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
            const DataProtection::Unprotected opened =
                opening.unprotect(process.readAllStandardOutput());
            EXPECT_EQ(opened.secret, QStringLiteral("heslo %1").arg(index).toUtf8())
                << "round " << round << ", process " << index;
            EXPECT_EQ(opened.source, KeySource::Keyring);
        }
    }
    // The keyring was present in every round, so no key file may appear.
    EXPECT_FALSE(QFile::exists(keyFile));
}

TEST_F(Keyring, KeepsTheKeySoThatNoKeyFileIsWritten)
{
    ASSERT_EQ(protection.keySource(), KeySource::Keyring);
    const QByteArray stored = protection.protect("Tajn\xE9 heslo");

    EXPECT_FALSE(QFile::exists(keyFile));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("home"))).exists());
    const SecretKeyring::Result key = keyring.read(QStringLiteral("password key"));
    ASSERT_EQ(key.status, Status::Done);
    // The key in the keyring must be 32 bytes long.
    EXPECT_EQ(key.data.size(), 32);

    const DataProtection::Unprotected opened = protection.unprotect(stored);
    EXPECT_EQ(opened.secret, QByteArray("Tajn\xE9 heslo"));
    EXPECT_EQ(opened.source, KeySource::Keyring);
    // The key stays: a later value opens with it too, and so does the first.
    EXPECT_EQ(DataProtection(keyFile, &keyring).unprotect(protection.protect("2")).secret, "2");
    EXPECT_EQ(keyring.read(QStringLiteral("password key")).data, key.data);
}

// A value protected with no keyring creates the key file. With the keyring present it must still
// open from that file, must report KeySource::KeyFile, and must leave no key in the keyring.
TEST_F(Keyring, ValueProtectedUnderTheKeyFileStillOpensOnceAKeyringRuns)
{
    const QByteArray stored = DataProtection(keyFile).protect("z dob bez klicenky");
    ASSERT_TRUE(QFile::exists(keyFile));

    const DataProtection::Unprotected opened = protection.unprotect(stored);
    EXPECT_EQ(opened.secret, QByteArray("z dob bez klicenky"));
    EXPECT_EQ(opened.source, KeySource::KeyFile);
    // Reading makes no key in the keyring.
    EXPECT_EQ(keyring.read(QStringLiteral("password key")).status, Status::NotFound);
}

// A value protected under the keyring's key must not open from the key file path alone. It must
// not open under another keyring's key either, even after that keyring has been given one by
// protecting "theirs".
TEST_F(Keyring, ValueUnderTheKeyringsKeyCannotBeOpenedWithoutIt)
{
    const QByteArray stored = protection.protect("secret");
    // The same files in a session without a keyring, and under another user's keyring.
    EXPECT_EQ(DataProtection(keyFile).unprotect(stored).secret, std::nullopt);
    SecretKeyring otherUser(QStringLiteral("Lumo Mail test of another user"));
    (void)DataProtection(keyFile, &otherUser).protect("theirs");
    EXPECT_EQ(DataProtection(keyFile, &otherUser).unprotect(stored).secret, std::nullopt);
}

// An entry under the key's name with the wrong length must make protect throw. The entry must stay
// as it was, and no key file may be created in its place.
TEST_F(Keyring, EntryThatIsNoKeyIsNeitherUsedNorReplaced)
{
    ASSERT_EQ(keyring.write(QStringLiteral("password key"), "short").status, Status::Done);
    EXPECT_THROW((void)protection.protect("secret"), std::runtime_error);
    EXPECT_EQ(keyring.read(QStringLiteral("password key")).data, QByteArray("short"));
    EXPECT_FALSE(QFile::exists(keyFile));
}

// Once the keyring is locked, reads and writes fail with the service's message. unprotect returns
// no secret but carries that message, and protect throws. No key file is created as a fallback.
TEST_F(Keyring, LockedKeyringRefusesAndNothingFallsBackToAKeyFile)
{
    const QByteArray stored = protection.protect("secret");
    ASSERT_TRUE(TestSupport::lockKeyring());

    const SecretKeyring::Result read = keyring.read(QStringLiteral("password key"));
    EXPECT_EQ(read.status, Status::Failed);
    EXPECT_EQ(read.error, QStringLiteral("klíčenka je zamčená"));
    EXPECT_EQ(keyring.write(QStringLiteral("other"), "x").status, Status::Failed);

    const DataProtection::Unprotected opened = protection.unprotect(stored);
    EXPECT_EQ(opened.secret, std::nullopt);
    EXPECT_EQ(opened.keyringError, QStringLiteral("klíčenka je zamčená"));
    EXPECT_THROW((void)protection.protect("new"), std::runtime_error);
    EXPECT_FALSE(QFile::exists(keyFile));
}

} // namespace
