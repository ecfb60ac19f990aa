/*
 * Checks the update manifest's parser against a table of texts, the conversion of the issued time
 * to and from text, and the SHA-256 of a file. It also runs the release-signing script named by
 * LUMO_SIGN_RELEASE as a separate process and checks that what it writes passes both signature
 * verification and parsing. The parse rows fix the exact form: a version line kept verbatim, a
 * sha256 line of 64 lowercase hex digits and an issued line in UTC ending in Z, each ended by CRLF
 * or LF, in that order and with nothing after them.
 */
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"
#include "update/manifest.h"
#include "update/signature.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace Update {
namespace {

// Sixty-four lowercase hex digits, the length of a SHA-256 digest written in hex; the 09af start
// mixes digits into the value so it is more than one repeated letter.
const QByteArray digest = QByteArray(64, 'a').replace(0, 4, "09af");

struct ParseCase : TestSupport::NamedRow {
    QByteArray text;
    std::optional<QByteArray> expectedVersion; // none: not a manifest
};

class ParseManifestTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseManifestTest, ReadsOnlyTheThreeLines)
{
    const auto manifest = parseManifest(GetParam().text);
    // A row expecting no manifest must get none and a row expecting a version must get one; every
    // accepted row shares the same digest and time, checked below.
    ASSERT_EQ(manifest.has_value(), GetParam().expectedVersion.has_value());
    if (!manifest)
        return;
    EXPECT_EQ(manifest->version, *GetParam().expectedVersion);
    EXPECT_EQ(manifest->sha256, digest);
    // The instant the shared iss line names: 17 December 2026, 11:30:05 UTC.
    EXPECT_EQ(manifest->issued, QDateTime(QDate(2026, 12, 17), QTime(11, 30, 5), Qt::UTC));
}

const QByteArray sha = "sha256=" + digest;
const QByteArray iss = "issued=2026-12-17T11:30:05Z";

// The LF row shows that bare line feeds are accepted as well as CRLF. The refused rows include
// upper-case hex (with the key word set back to lower case), a digest one digit short, a time
// without Z or with an offset, and 30 February, which does not exist.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseManifestTest,
    testing::Values(
        ParseCase{"crlf", "01.010\r\n" + sha + "\r\n" + iss + "\r\n", QByteArray("01.010")},
        ParseCase{"lf", "01.010\n" + sha + "\n" + iss + "\n", QByteArray("01.010")},
        ParseCase{"version_blanks_kept", " 01.010 \r\n" + sha + "\r\n" + iss + "\r\n",
                  QByteArray(" 01.010 ")},
        ParseCase{"last_line_end_missing", "01.010\r\n" + sha + "\r\n" + iss, std::nullopt},
        ParseCase{"version_alone", "01.010\r\n", std::nullopt},
        ParseCase{"empty_version", "\r\n" + sha + "\r\n" + iss + "\r\n", std::nullopt},
        ParseCase{"lines_swapped", "01.010\r\n" + iss + "\r\n" + sha + "\r\n", std::nullopt},
        ParseCase{"extra_line", "01.010\r\n" + sha + "\r\n" + iss + "\r\nx=1\r\n", std::nullopt},
        ParseCase{"digest_upper_case",
                  "01.010\r\n" + sha.toUpper().replace("SHA256", "sha256") + "\r\n" + iss + "\r\n",
                  std::nullopt},
        ParseCase{"digest_short", "01.010\r\n" + sha.chopped(1) + "\r\n" + iss + "\r\n",
                  std::nullopt},
        ParseCase{"date_without_zone", "01.010\r\n" + sha + "\r\n" + iss.chopped(1) + "\r\n",
                  std::nullopt},
        ParseCase{"date_with_offset",
                  "01.010\r\n" + sha + "\r\nissued=2026-12-17T11:30:05+01:00\r\n", std::nullopt},
        ParseCase{"date_impossible", "01.010\r\n" + sha + "\r\nissued=2026-02-30T11:30:05Z\r\n",
                  std::nullopt}),
    TestSupport::RowName{});

TEST(IssuedTextTest, RoundTripsAndOrdersAsTime)
{
    // The two times lie one second apart across midnight, so the comparison must cross a change of
    // date.
    const QDateTime first = parseIssued("2026-12-17T23:59:59Z");
    const QDateTime second = parseIssued("2026-12-18T00:00:00Z");
    ASSERT_TRUE(first.isValid() && second.isValid());
    EXPECT_LT(first, second);
    // Formatting the parsed time gives back the same text, Z included.
    EXPECT_EQ(issuedText(first), "2026-12-17T23:59:59Z");
    // An empty text gives an invalid time, not some default instant.
    EXPECT_FALSE(parseIssued("").isValid());
}

TEST(FileSha256Test, HashesTheWholeFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("setup.exe"));
    TestSupport::writeFile(file, "abc");
    // The SHA-256 of the three bytes abc, in lowercase hex; a file that does not exist gives an
    // empty array rather than a digest.
    EXPECT_EQ(fileSha256(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fileSha256(dir.filePath(QStringLiteral("missing"))), QByteArray());
}

// The vendor's script and the program agree on the manifest: its signature, its lines and
// the installer's digest.
TEST(SignReleaseManifestTest, WritesAManifestThatTheProgramAccepts)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("vendor.key"));
    const QString installer = dir.filePath(QStringLiteral("setup.exe"));
    const QString manifestFile = dir.filePath(QStringLiteral("versionnew.txt"));
    TestSupport::writeFile(installer, "#!/bin/sh\necho installing\n");
    // keygen runs first and writes the key pair; manifest then signs a manifest for version 01.010
    // with a trailing blank, the installer's digest and the given time. ASSERT stops at the first
    // run that fails or takes over a minute, and prints that run's error output.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("keygen"), key},
          QStringList{QStringLiteral("manifest"), key, QStringLiteral("01.010 "), installer,
                      manifestFile, QStringLiteral("2026-12-17T11:30:05Z")}}) {
        QProcess script;
        script.start(QStringLiteral(LUMO_SIGN_RELEASE), arguments);
        ASSERT_TRUE(script.waitForFinished(60'000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    }
    // keygen writes the public half next to the private key, in PEM; the signature is expected
    // next to the manifest, with .sig appended to its name.
    const QByteArray publicKey = TestSupport::readFile(key + QStringLiteral(".pub.pem"));
    EXPECT_TRUE(verifySignedFile(manifestFile, manifestFile + QStringLiteral(".sig"), publicKey));
    const auto manifest = parseManifest(TestSupport::readFile(manifestFile));
    ASSERT_TRUE(manifest.has_value());
    // The trailing blank given to the script survives into the manifest and through the parser.
    EXPECT_EQ(manifest->version, "01.010 ");
    EXPECT_EQ(manifest->sha256, fileSha256(installer));
    EXPECT_EQ(manifest->issued, parseIssued("2026-12-17T11:30:05Z"));
}

} // namespace
} // namespace Update
