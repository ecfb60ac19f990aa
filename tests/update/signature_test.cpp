#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"
#include "tests/update/signingkey.h"
#include "update/signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Update {
namespace {

using UpdateTest::SigningKey;

const SigningKey& vendorKey()
{
    static const SigningKey key;
    return key;
}

const SigningKey& otherKey()
{
    static const SigningKey key;
    return key;
}

// The key as a CMake cache value holds it: line ends turned into blanks.
QByteArray onOneLine(QByteArray pem)
{
    return pem.replace('\n', ' ').trimmed();
}

const QByteArray installer = "#!/bin/sh\necho installing\n";

enum class KeyKind { Vendor, VendorOnOneLine, Other, Empty, NotEd25519, Garbled, ArmorOnly };
enum class SignatureKind { OfInstaller, OfAlteredInstaller, ByOtherKey, Truncated, Extended, None };

struct SignatureCase : TestSupport::NamedRow {
    KeyKind key;
    SignatureKind signature;
    bool expected;
};

QByteArray keyPem(KeyKind kind)
{
    switch (kind) {
    case KeyKind::Vendor:
        return vendorKey().publicKeyPem();
    case KeyKind::VendorOnOneLine:
        return onOneLine(vendorKey().publicKeyPem());
    case KeyKind::Other:
        return otherKey().publicKeyPem();
    case KeyKind::Empty:
        return {};
    case KeyKind::NotEd25519:
        return UpdateTest::ecPublicKeyPem();
    case KeyKind::Garbled:
        return QByteArray(vendorKey().publicKeyPem()).replace("MCow", "MC!w");
    case KeyKind::ArmorOnly:
        return "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n";
    }
    return {};
}

QByteArray signature(SignatureKind kind)
{
    switch (kind) {
    case SignatureKind::OfInstaller:
        return vendorKey().sign(installer);
    case SignatureKind::OfAlteredInstaller:
        return vendorKey().sign(installer + "rm -rf ~\n");
    case SignatureKind::ByOtherKey:
        return otherKey().sign(installer);
    case SignatureKind::Truncated:
        return vendorKey().sign(installer).chopped(1);
    case SignatureKind::Extended:
        return vendorKey().sign(installer) + '\n';
    case SignatureKind::None:
        return {};
    }
    return {};
}

class SignatureTest : public testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, AcceptsOnlyTheVendorsSignatureOfTheInstaller)
{
    const SignatureCase& c = GetParam();
    EXPECT_EQ(verifyDetachedSignature(installer, signature(c.signature), keyPem(c.key)),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureTest,
    testing::Values(
        SignatureCase{"vendor_signed", KeyKind::Vendor, SignatureKind::OfInstaller, true},
        SignatureCase{"key_on_one_line", KeyKind::VendorOnOneLine, SignatureKind::OfInstaller,
                      true},
        SignatureCase{"installer_altered", KeyKind::Vendor, SignatureKind::OfAlteredInstaller,
                      false},
        SignatureCase{"signed_by_other_key", KeyKind::Vendor, SignatureKind::ByOtherKey, false},
        SignatureCase{"expects_other_key", KeyKind::Other, SignatureKind::OfInstaller, false},
        SignatureCase{"signature_truncated", KeyKind::Vendor, SignatureKind::Truncated, false},
        SignatureCase{"signature_extended", KeyKind::Vendor, SignatureKind::Extended, false},
        SignatureCase{"no_signature", KeyKind::Vendor, SignatureKind::None, false},
        SignatureCase{"build_without_key", KeyKind::Empty, SignatureKind::OfInstaller, false},
        SignatureCase{"key_not_ed25519", KeyKind::NotEd25519, SignatureKind::OfInstaller, false},
        SignatureCase{"key_garbled", KeyKind::Garbled, SignatureKind::OfInstaller, false},
        SignatureCase{"key_armor_only", KeyKind::ArmorOnly, SignatureKind::OfInstaller, false}),
    TestSupport::RowName{});

using TestSupport::readFile;
using TestSupport::writeFile;

TEST(SignedFileTest, ReadsTheInstallerAndItsSignatureFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("setup.exe"));
    const QString sig = file + QStringLiteral(".sig");
    writeFile(file, installer);
    writeFile(sig, vendorKey().sign(installer));
    EXPECT_TRUE(verifySignedFile(file, sig, vendorKey().publicKeyPem()));
    EXPECT_FALSE(verifySignedFile(file, sig, otherKey().publicKeyPem()));
    EXPECT_FALSE(verifySignedFile(file, dir.filePath(QStringLiteral("missing.sig")),
                                  vendorKey().publicKeyPem()));
    EXPECT_FALSE(verifySignedFile(dir.filePath(QStringLiteral("missing.exe")), sig,
                                  vendorKey().publicKeyPem()));
}

// The vendor's script and the program agree: its key and signature are accepted, in both
// of the forms the script prints.
TEST(SignReleaseTest, SignsAnInstallerThatTheProgramAccepts)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("vendor.key"));
    const QString file = dir.filePath(QStringLiteral("setup.exe"));
    writeFile(file, installer);
    for (const QStringList& arguments : {QStringList{QStringLiteral("keygen"), key},
                                         QStringList{QStringLiteral("sign"), key, file}}) {
        QProcess script;
        script.start(QStringLiteral(LUMO_SIGN_RELEASE), arguments);
        ASSERT_TRUE(script.waitForFinished(60'000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    }
    EXPECT_EQ(QFile::permissions(key) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    const QByteArray publicKey = readFile(key + QStringLiteral(".pub.pem"));
    const QString sig = file + QStringLiteral(".sig");
    EXPECT_TRUE(verifySignedFile(file, sig, publicKey));
    EXPECT_TRUE(verifySignedFile(file, sig, onOneLine(publicKey)));
    EXPECT_FALSE(verifySignedFile(file, sig, vendorKey().publicKeyPem()));
}

} // namespace
} // namespace Update
