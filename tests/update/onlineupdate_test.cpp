// The online update against a local HTTPS update server (test CA, 127.0.0.1), with the
// real downloader and progress window; the check at start with a recording downloader.
#include "platform/registrystore.h"
#include "tests/support/httpsfileserver.h"
#include "tests/support/messagekind.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testcerts.h"
#include "tests/support/testfiles.h"
#include "tests/update/signingkey.h"
#include "update/manifest.h"
#include "update/onlineupdate.h"
#include "update/updatelogic.h"
#include "updateui/networkdownloader.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace Update {
namespace {

using Settings::RegistryKey;
using Settings::TLumoMailSetup;
using UpdateTest::HttpsFileServer;
using UpdateTest::SigningKey;

// The texts the user sees, written out here as they must read.
const QString caption = QStringLiteral("Upozornění.");
// Line breaks inside the texts are CRLF, so the comparisons expect exactly those two characters.
const QString offer =
    QStringLiteral("Byla nalezena nová verze programu Lumo Mail.\r\nStáhnout a instalovat?");
const QString noNewer = QStringLiteral("Nebyla nalezena novější verze programu Lumo Mail.");
const QString notVerified = QStringLiteral(
    "Stažený instalační program neprošel ověřením podpisu. Instalace nebude spuštěna.");
const QString notStarted = QStringLiteral("Instalační program se nepodařilo spustit.");

// Every test's idea of today, fed to TOnlineUpdate through the environment's today function.
const QDate today(2023, 2, 1);
// The same day in the numbering that LastUpdate stores. From the comment's base, 44927 + 31 =
// 44958, which is 1 February 2023, the date above.
constexpr std::int32_t todayNumber = 44958; // 1 January 2023 is 44927

// One message box as the fake messageBox recorded it. PrintTo makes gtest show the kind, caption
// and text when lists of boxes differ.
struct Box {
    QString kind;
    QString caption;
    QString text;
    friend bool operator==(const Box&, const Box&) = default;
    friend void PrintTo(const Box& box, std::ostream* os)
    {
        *os << box.kind.toStdString() << " \"" << box.caption.toStdString() << "\" \""
            << box.text.toStdString() << '"';
    }
};

const Box offerBox{QStringLiteral("question"), caption, offer};
const Box noNewerBox{QStringLiteral("information"), caption, noNewer};
const Box notVerifiedBox{QStringLiteral("error"), caption, notVerified};
const Box notStartedBox{QStringLiteral("error"), caption, notStarted};

// The notice of a package build, with the published version put in place of %1.
Box packagedNotice(const QString& version)
{
    return {QStringLiteral("information"), caption,
            QStringLiteral("Je k dispozici nová verze programu Lumo Mail (%1).\r\nNainstalují ji "
                           "aktualizace systému.")
                .arg(version)};
}

// When the tests' manifests were issued, unless a case says otherwise.
const QByteArray issued = "2023-02-01T09:30:00Z";

// The vendor's manifest of a release, as scripts/sign-release writes it.
QByteArray manifestText(const QByteArray& version, const QByteArray& installer,
                        const QByteArray& issuedAt = issued)
{
    // toHex yields lowercase digits, the only form the manifest parser accepts, so a release built
    // here is a valid manifest for that installer.
    return version +
           "\r\nsha256=" + QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex() +
           "\r\nissued=" + issuedAt + "\r\n";
}

using TestSupport::readFile;
using TestSupport::writeFile;

// An installer that records how it was started: its path and arguments, one a line.
QByteArray recordingInstaller(const QString& marker)
{
    // The script prints $0 and each argument on its own line into a .part file and then renames it
    // to the marker. waitForMarker checks only whether the marker exists, so it never reads a
    // half-written record.
    return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker.toUtf8() + ".part'\nmv '" +
           marker.toUtf8() + ".part' '" + marker.toUtf8() + "'\n";
}

// The detached installer runs on its own; wait for its record, for a bounded time.
QByteArray waitForMarker(const QString& marker)
{
    // At most 1000 pauses of 10 ms, about ten seconds, before the marker is read anyway.
    for (int attempt = 0; attempt < 1000 && !QFile::exists(marker); ++attempt)
        QThread::msleep(10);
    return readFile(marker);
}

// Members are built in the order they are declared. temp must come first because the paths below
// come from it; registry must come before setup, which is built on it, and serverRoot before
// server.
class OnlineUpdateTest : public testing::Test {
protected:
    QTemporaryDir temp;
    QString serverRoot = temp.filePath(QStringLiteral("server"));
    QString marker = temp.filePath(QStringLiteral("started.txt"));
    // The trailing slash lets file names be appended directly, as programDirectory + "setup.exe"
    // does throughout.
    QString programDirectory = temp.filePath(QStringLiteral("Lumo")) + QLatin1Char('/');
    // The registry lives in a file inside the temporary directory, so each test starts from a
    // fresh store.
    Platform::RegistryStore registry{temp.filePath(QStringLiteral("registry.reg"))};
    TLumoMailSetup setup{registry};
    SigningKey vendor;
    HttpsFileServer server{serverRoot};
    QList<Box> boxes;
    // The answer the fake messageBox gives to every box, question or not; tests that decline set
    // it to false.
    bool answerYes = true;
    // Counts the calls to the replacement quit; it stays untouched when realQuit empties that
    // hook.
    int quitRequests = 0;
    // Each entry is the program followed by its arguments, recorded only when realStart is false.
    QList<QStringList> recordedStarts;

    void SetUp() override
    {
        // Loads the settings before any test changes and saves them; SetUp also creates the
        // server's root directory, which the server was built with.
        setup.Load(RegistryKey);
        QDir().mkpath(serverRoot);
    }

    void setProgramDirectory(const QString& relative)
    {
        programDirectory = temp.filePath(relative) + QLatin1Char('/');
    }

    // The version file as given, with the vendor's signature.
    void publishVersionFile(const QByteArray& contents)
    {
        writeFile(serverRoot + QStringLiteral("/versionnew.txt"), contents);
        writeFile(serverRoot + QStringLiteral("/versionnew.txt.sig"), vendor.sign(contents));
    }

    // The release `version` on the server; no signature file when `signature` is empty.
    void publishInstaller(const QByteArray& version, const QByteArray& installer,
                          const QByteArray& signature)
    {
        // The release directory is named by the version bytes as they stand, so a version with a
        // blank gives a path containing that blank.
        const QString dir = serverRoot + QLatin1Char('/') + QString::fromLatin1(version);
        writeFile(dir + QStringLiteral("/setup.exe"), installer);
        // An empty signature writes no .sig file at all, so the unsigned case asks for a file the
        // server does not have.
        if (!signature.isEmpty())
            writeFile(dir + QStringLiteral("/setup.exe.sig"), signature);
    }

    void publishSignedRelease(const QByteArray& version, const QByteArray& installer)
    {
        publishVersionFile(manifestText(version, installer));
        publishInstaller(version, installer, vendor.sign(installer));
    }

    // The defaults describe a normal run: the test CA trusted, installers really started, quit
    // only counted, and not a package build.
    struct Options {
        bool trustTestCa = true;
        bool realStart = true;
        bool realQuit = false;
        bool packaged = false;
        // An empty QByteArray here differs from none: it stands for a build that carries no vendor
        // key.
        std::optional<QByteArray> publicKey; // none: the vendor's
        std::optional<QUrl> baseUrl;         // none: the test server
        std::unique_ptr<Downloader> downloader;
    };

    std::unique_ptr<TOnlineUpdate> makeUpdate(Options options)
    {
        QDir().mkpath(programDirectory);
        // Designated initializers must follow the declaration order of Environment's fields.
        // startDetached is left empty here so that, unless realStart is false, the installer
        // really runs and leaves its marker.
        TOnlineUpdate::Environment environment{
            .setup = setup,
            .registryKey = RegistryKey.toByteArray(),
            .programDirectory = programDirectory,
            .baseUrl = options.baseUrl.value_or(server.baseUrl()),
            .publicKeyPem = options.publicKey.value_or(vendor.publicKeyPem()),
            .packaged = options.packaged,
            .downloader = std::move(options.downloader),
            .messageBox =
                [this](Platform::MessageKind kind, const QString& caption, const QString& text) {
                    // The kind is turned into the same words the Box constants use, so recorded
                    // boxes compare with offerBox and the others.
                    boxes.append({TestSupport::kindName(kind), caption, text});
                    return answerYes;
                },
            .startDetached = {},
            .quit = [this] { ++quitRequests; },
            .today = [] { return today; },
        };
        // A downloader given in the options, such as a fake, takes precedence; only when none is
        // given is the real network downloader made.
        if (!environment.downloader) {
            // An empty CA file leaves the test server's certificate unverifiable; the
            // certificate_not_trusted row relies on that.
            environment.downloader = std::make_unique<NetworkDownloader>(
                options.trustTestCa ? TestSupport::testCertificates().caFile : QString());
        }
        // With quit empty, the end of the program is left to TOnlineUpdate itself; the at-start
        // test checks that the event loop then ends.
        if (options.realQuit)
            environment.quit = {};
        // Every start is recorded and reported as a success, so a test can see whether anything
        // would have run without running it.
        if (!options.realStart) {
            environment.startDetached = [this](const QString& program,
                                               const QStringList& arguments) {
                recordedStarts.append(QStringList{program} + arguments);
                return true;
            };
        }
        return std::make_unique<TOnlineUpdate>(std::move(environment));
    }

    std::unique_ptr<TOnlineUpdate> makeUpdate() { return makeUpdate(Options{}); }

    // The settings as the registry holds them now.
    TLumoMailSetup stored()
    {
        // A separate object loaded from the store shows what was actually saved, not what the
        // fixture's setup holds in memory.
        TLumoMailSetup reread(registry);
        reread.Load(RegistryKey);
        return reread;
    }
};

TEST_F(OnlineUpdateTest, SameVersionIsNotOfferedAndTheMenuSaysSo)
{
    // 01.009 is the version this build is, according to the packaged-release rows below.
    const QByteArray manifest = manifestText("01.009", "installer\n");
    publishVersionFile(manifest);
    makeUpdate()->mnuUpdateClick();
    EXPECT_EQ(boxes, QList<Box>{noNewerBox});
    // Only the manifest and its signature are fetched; when the version is the same, no installer
    // is asked for.
    EXPECT_EQ(server.requests(), (QStringList{QStringLiteral("versionnew.txt"),
                                              QStringLiteral("versionnew.txt.sig")}));
    // The downloaded manifest is kept in the program directory as version.txt, byte for byte.
    EXPECT_EQ(readFile(programDirectory + QStringLiteral("version.txt")), manifest);
    EXPECT_EQ(stored().LastUpdate, todayNumber);
    EXPECT_EQ(stored().Version, "01.009");
}

struct OfferCase : TestSupport::NamedRow {
    QByteArray installed;
    QByteArray published;
};

// Combines the fixture with a table of installed and published versions.
class OfferTest : public OnlineUpdateTest, public testing::WithParamInterface<OfferCase> {};

// The versions are compared as exact text, not as an order of releases: an older release, a change
// of case or an added blank all count as different and are offered. Declining changes only the
// date of the check.
TEST_P(OfferTest, AnyOtherTextIsOfferedAndNoChangesNothingButLastUpdate)
{
    setup.Version = GetParam().installed;
    setup.Save(RegistryKey);
    publishVersionFile(manifestText(GetParam().published, "installer\n"));
    answerYes = false;
    makeUpdate()->mnuUpdateClick();
    EXPECT_EQ(boxes, QList<Box>{offerBox});
    EXPECT_EQ(server.requests(), (QStringList{QStringLiteral("versionnew.txt"),
                                              QStringLiteral("versionnew.txt.sig")}));
    EXPECT_EQ(stored().Version, GetParam().installed);
    EXPECT_EQ(stored().LastUpdate, todayNumber);
}

INSTANTIATE_TEST_SUITE_P(Versions, OfferTest,
                         testing::Values(OfferCase{"newer", "01.009", "01.010"},
                                         OfferCase{"older", "01.009", "01.008"},
                                         OfferCase{"letter_case", "01.009a", "01.009A"},
                                         OfferCase{"trailing_blank", "01.009", "01.009 "},
                                         OfferCase{"leading_blank", "01.009", " 01.009"}),
                         TestSupport::RowName{});

struct NoReleaseCase : TestSupport::NamedRow {
    // The contents the server gets; the two flags break the connection instead of the file.
    std::optional<QByteArray> versionFile; // none: not on the server
    bool trustTestCa;
    bool serverDown;
};

class NoReleaseTest : public OnlineUpdateTest, public testing::WithParamInterface<NoReleaseCase> {};

TEST_P(NoReleaseTest, TheMenuSaysNoNewerVersionAndStoresLastUpdate)
{
    const NoReleaseCase& c = GetParam();
    if (c.versionFile)
        publishVersionFile(*c.versionFile);
    // A version.txt left by an earlier check must not make an offer when this check finds no valid
    // manifest.
    writeFile(programDirectory + QStringLiteral("version.txt"), "01.010\r\n"); // an earlier check's
    TestSupport::ClosedPort closed;
    Options options;
    options.trustTestCa = c.trustTestCa;
    // No server is listening on the closed port's number, so the connection fails and the menu
    // shows the same message as for a missing file.
    if (c.serverDown)
        options.baseUrl = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closed.port()));
    makeUpdate(std::move(options))->mnuUpdateClick();
    EXPECT_EQ(boxes, QList<Box>{noNewerBox});
    EXPECT_EQ(stored().LastUpdate, todayNumber);
    EXPECT_EQ(stored().Version, "01.009");
}

// A single version line, as in version_file_of_older_programs, lacks the sha256 and issued lines,
// so it is not a manifest and names no release.
INSTANTIATE_TEST_SUITE_P(
    Failures, NoReleaseTest,
    testing::Values(NoReleaseCase{"version_file_missing", std::nullopt, true, false},
                    NoReleaseCase{"empty_first_line", QByteArray("\r\n01.010\r\n"), true, false},
                    NoReleaseCase{"empty_file", QByteArray(), true, false},
                    NoReleaseCase{"version_file_of_older_programs", QByteArray("01.010\r\n"), true,
                                  false},
                    NoReleaseCase{"server_down", manifestText("01.010", "installer\n"), true, true},
                    NoReleaseCase{"certificate_not_trusted", manifestText("01.010", "installer\n"),
                                  false, false}),
    TestSupport::RowName{});

// A downloader that reports the version file stored but leaves nothing there to read.
class StoredButUnreadable : public Downloader {
public:
    // Creates a directory at the path the file was meant to have and reports success, so only the
    // later read can fail.
    bool download(const QUrl&, const QString& localPath, const DownloadTexts&) override
    {
        QDir().mkpath(localPath); // a directory where the file should be
        return true;
    }
};

TEST_F(OnlineUpdateTest, UnreadableVersionFileNamesNoRelease)
{
    Options options;
    options.downloader = std::make_unique<StoredButUnreadable>();
    auto update = makeUpdate(std::move(options));
    // An unreadable version file yields an empty version, and the click that follows treats it
    // like no release.
    EXPECT_EQ(update->GetAvailableVersion(), QByteArray());
    update->mnuUpdateClick();
    EXPECT_EQ(boxes, QList<Box>{noNewerBox});
    EXPECT_EQ(stored().LastUpdate, todayNumber);
}

struct InstallCase : TestSupport::NamedRow {
    const char* programDirectory;
    QByteArray version;
};

class InstallTest : public OnlineUpdateTest, public testing::WithParamInterface<InstallCase> {};

// The installer is downloaded into the program directory and started from there with the single
// argument /SILENT. The program is asked to end once, and the new version is stored. The server
// sees the manifest, its signature, the installer and its signature, in that order.
TEST_P(InstallTest, VerifiedInstallerIsRecordedStartedSilentlyAndTheProgramEnds)
{
    const InstallCase& c = GetParam();
    setProgramDirectory(QString::fromUtf8(c.programDirectory));
    const QByteArray installer = recordingInstaller(marker);
    publishSignedRelease(c.version, installer);
    makeUpdate()->mnuUpdateClick();

    const QString local = programDirectory + QStringLiteral("setup.exe");
    // The marker's first line is the path the script was started by, so it also shows that a path
    // containing blanks arrived as one argument.
    EXPECT_EQ(waitForMarker(marker), local.toUtf8() + "\n/SILENT\n");
    EXPECT_EQ(boxes, QList<Box>{offerBox});
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(stored().Version, c.version);
    EXPECT_EQ(stored().LastUpdate, todayNumber);
    EXPECT_EQ(readFile(local), installer);
    // The installer's directory on the server is the version exactly as published, trailing blank
    // included.
    const QString dir = QString::fromLatin1(c.version);
    EXPECT_EQ(
        server.requests(),
        (QStringList{QStringLiteral("versionnew.txt"), QStringLiteral("versionnew.txt.sig"),
                     dir + QStringLiteral("/setup.exe"), dir + QStringLiteral("/setup.exe.sig")}));
}

INSTANTIATE_TEST_SUITE_P(Releases, InstallTest,
                         testing::Values(InstallCase{"plain_directory", "Lumo", "01.010"},
                                         InstallCase{"directory_with_blanks",
                                                     "Program Files/Lumo Mail", "01.010"},
                                         InstallCase{"version_with_blank", "Lumo", "01.010 "}),
                         TestSupport::RowName{});

// How the served installer's signature was made: missing, by a key other than the vendor's, or by
// the vendor over other bytes than those served.
enum class Signing { None, OtherKey, BeforeAlteration };

struct RefusedCase : TestSupport::NamedRow {
    Signing signing;
};

class RefusedTest : public OnlineUpdateTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, InstallerWithoutTheVendorsSignatureIsNeverStarted)
{
    const QByteArray installer = recordingInstaller(marker);
    publishVersionFile(manifestText("01.010", installer));
    Options options;
    options.realStart = false;
    switch (GetParam().signing) {
    case Signing::None:
        publishInstaller("01.010", installer, {});
        break;
    case Signing::OtherKey:
        // A second SigningKey, not the vendor's, signs the same bytes.
        publishInstaller("01.010", installer, SigningKey().sign(installer));
        break;
    case Signing::BeforeAlteration:
        // The signature covers the installer with an extra line, so the served bytes no longer
        // match what was signed.
        publishInstaller("01.010", installer, vendor.sign(installer + "# harmless\n"));
        break;
    }
    makeUpdate(std::move(options))->mnuUpdateClick();
    // realStart is false, so even a wrongly allowed start would be recorded here rather than run.
    EXPECT_EQ(boxes, (QList<Box>{offerBox, notVerifiedBox}));
    EXPECT_EQ(recordedStarts, QList<QStringList>());
    EXPECT_EQ(quitRequests, 0);
    EXPECT_EQ(stored().Version, "01.009");
    EXPECT_EQ(stored().LastUpdate, todayNumber);
}

INSTANTIATE_TEST_SUITE_P(Signatures, RefusedTest,
                         testing::Values(RefusedCase{"unsigned", Signing::None},
                                         RefusedCase{"signed_by_other_key", Signing::OtherKey},
                                         RefusedCase{"altered_after_signing",
                                                     Signing::BeforeAlteration}),
                         TestSupport::RowName{});

TEST_F(OnlineUpdateTest, InstallerThatCannotStartKeepsTheOldVersionAndSaysSo)
{
    // The file is signed and passes verification but cannot be executed, so the real start fails.
    publishSignedRelease("01.010", "this is not a program\n");
    makeUpdate()->mnuUpdateClick();
    EXPECT_EQ(boxes, (QList<Box>{offerBox, notStartedBox}));
    EXPECT_EQ(quitRequests, 0);
    EXPECT_EQ(stored().Version, "01.009");
    // The in-memory settings also keep the old version, not only the stored ones.
    EXPECT_EQ(setup.Version, "01.009");
}

// Clicks the cancel button of the progress window that shows `label`, once it is up, and
// remembers what the window showed.
class Canceller {
public:
    explicit Canceller(QString label) : m_label(std::move(label))
    {
        // The timer is the context object, so the connection ends when the Canceller is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tryCancel(); });
        m_timer.start(5);
    }
    bool clicked = false;
    QString title;

private:
    void tryCancel()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            // Windows that are hidden or show another label are passed over, so only the named
            // step is cancelled.
            if (!dialog || !dialog->isVisible() || dialog->labelText() != m_label)
                continue;
            // The first push button found under the progress window is the one clicked as its
            // cancel button.
            auto* cancel = dialog->findChild<QPushButton*>();
            if (!cancel)
                continue;
            // The title is read before the click, while the window is still up; stopping the timer
            // first makes sure it clicks only once.
            title = dialog->windowTitle();
            m_timer.stop();
            cancel->click();
            clicked = true;
            return;
        }
    }
    QString m_label;
    QTimer m_timer;
};

TEST_F(OnlineUpdateTest, CancelledVersionCheckNamesNoRelease)
{
    publishVersionFile(manifestText("01.010", "installer\n"));
    // The version file is stalled at the server, so the check is still under way when the
    // Canceller finds its window.
    server.stall(QStringLiteral("versionnew.txt"));
    writeFile(programDirectory + QStringLiteral("version.txt"), "01.009\r\n");
    Canceller canceller(QStringLiteral("Kontrola nové verze programu"));
    makeUpdate()->mnuUpdateClick();
    ASSERT_TRUE(canceller.clicked);
    // The window title is checked exactly as the user sees it, trailing blank included.
    EXPECT_EQ(canceller.title, QStringLiteral("Lumo mail "));
    EXPECT_EQ(boxes, QList<Box>{noNewerBox});
    // A cancelled check leaves the earlier version.txt as it was.
    EXPECT_EQ(readFile(programDirectory + QStringLiteral("version.txt")), "01.009\r\n");
    EXPECT_EQ(stored().LastUpdate, todayNumber);
}

TEST_F(OnlineUpdateTest, CancelledInstallerDownloadKeepsTheCompleteFileAndChangesNothing)
{
    publishSignedRelease("01.010", "new installer\n");
    server.stall(QStringLiteral("01.010/setup.exe"));
    // A complete installer left by an earlier run, which a cancelled download must not replace or
    // damage.
    writeFile(programDirectory + QStringLiteral("setup.exe"), "complete earlier installer\n");
    Canceller canceller(
        QStringLiteral("Stahování nové verze programu (01.010)\n\nDélka této operace je závislá "
                       "na rychlosti připojení. Stahování můžete kdykoliv bezpečně přerušit a "
                       "znovu spustit při dalším restartu"));
    Options options;
    options.realStart = false;
    makeUpdate(std::move(options))->mnuUpdateClick();
    ASSERT_TRUE(canceller.clicked);
    EXPECT_EQ(canceller.title, QStringLiteral("Lumo mail "));
    EXPECT_EQ(boxes, QList<Box>{offerBox});
    EXPECT_EQ(recordedStarts, QList<QStringList>());
    EXPECT_EQ(quitRequests, 0);
    EXPECT_EQ(readFile(programDirectory + QStringLiteral("setup.exe")),
              "complete earlier installer\n");
    // Hidden files are listed too, so any partly downloaded file left next to the complete one
    // would make the list differ. version.txt and its signature remain from the check that
    // finished.
    EXPECT_EQ(QDir(programDirectory).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("setup.exe"), QStringLiteral("version.txt"),
                           QStringLiteral("version.txt.sig")}));
    EXPECT_EQ(stored().Version, "01.009");
}

// At start the check runs before the application's event loop: the request to end must
// wait for that loop and then end it.
TEST_F(OnlineUpdateTest, StartedInstallerAtStartEndsTheEventLoopOnceItRuns)
{
    publishSignedRelease("01.010", recordingInstaller(marker));
    Options options;
    options.realQuit = true;
    // The check at start returns true when it ran; here it also starts the installer before any
    // event loop runs.
    EXPECT_TRUE(makeUpdate(std::move(options))->checkAtStart(false));
    EXPECT_EQ(waitForMarker(marker),
              (programDirectory + QStringLiteral("setup.exe")).toUtf8() + "\n/SILENT\n");
    EXPECT_EQ(stored().Version, "01.010");
    // exec returns only if the quit request waited for the loop and then ended it; a request lost
    // before the loop would leave the test hanging here.
    EXPECT_EQ(QApplication::exec(), 0);
}

// A downloader that serves files from memory, named by their path under the update
// server's /update/lumomail/, and records what was asked for.
class FakeDownloader : public Downloader {
public:
    // Holds references to the fixture's map and list, so files added after construction are still
    // served, and each request is seen by the test.
    FakeDownloader(const QMap<QString, QByteArray>& files, QStringList& requests)
        : m_files(files), m_requests(requests)
    {}
    bool download(const QUrl& url, const QString& localPath, const DownloadTexts&) override
    {
        // The part of the path after /update/lumomail/, such as 01.010/setup.exe; a path without
        // that part gives an empty name, which serves nothing.
        const QString name = url.path().section(QStringLiteral("/update/lumomail/"), 1);
        m_requests.append(name);
        // A name not in the map fails the download as a file missing on the server would, and
        // nothing is written.
        if (!m_files.contains(name))
            return false;
        writeFile(localPath, m_files.value(name));
        return true;
    }

private:
    const QMap<QString, QByteArray>& m_files;
    QStringList& m_requests;
};

class FakeServerTest : public OnlineUpdateTest {
protected:
    QMap<QString, QByteArray> files;
    QStringList requests;

    Options fakeOptions()
    {
        Options options;
        options.realStart = false;
        // The fake downloader and recorded starts keep these tests off the network and free of
        // real processes.
        options.downloader = std::make_unique<FakeDownloader>(files, requests);
        return options;
    }

    // The manifest `text` signed by `key`.
    void serveManifest(const QByteArray& text, const SigningKey& key)
    {
        files.insert(QStringLiteral("versionnew.txt"), text);
        files.insert(QStringLiteral("versionnew.txt.sig"), key.sign(text));
    }

    // The release's installer, signed by the vendor.
    void serveInstaller(const QByteArray& version, const QByteArray& installer)
    {
        const QString dir = QString::fromLatin1(version) + QLatin1Char('/');
        files.insert(dir + QStringLiteral("setup.exe"), installer);
        files.insert(dir + QStringLiteral("setup.exe.sig"), vendor.sign(installer));
    }

    // The issued time last accepted, read from the registry as raw text; it stays empty when
    // nothing was ever written.
    QByteArray acceptedIssued() { return registry.ReadSetting(RegistryKey, "UpdateIssued"); }
};

const QStringList manifestRequests{QStringLiteral("versionnew.txt"),
                                   QStringLiteral("versionnew.txt.sig")};

// The check at start: the rule of when it runs.
struct AtStartCase : TestSupport::NamedRow {
    // LastUpdate in the same day numbering as todayNumber, with 0 standing for never checked.
    std::int32_t lastUpdate;
    // Either flag set blocks the check whatever the date, as the rows below show.
    bool opakovat;
    bool noUpdate;
    bool runs;
};

class AtStartTest : public FakeServerTest, public testing::WithParamInterface<AtStartCase> {};

TEST_P(AtStartTest, RunsOnlyWhenDueAndThenStoresLastUpdate)
{
    const AtStartCase& c = GetParam();
    setup.LastUpdate = c.lastUpdate;
    setup.Opakovat = c.opakovat;
    setup.Save(RegistryKey);
    serveManifest(manifestText("01.009", "installer\n"), vendor);
    // When the check runs, it fetches just the manifest and its signature and stores today's
    // number; when it does not run, nothing is fetched and LastUpdate stays as it was.
    EXPECT_EQ(makeUpdate(fakeOptions())->checkAtStart(c.noUpdate), c.runs);
    EXPECT_EQ(requests, c.runs ? manifestRequests : QStringList());
    EXPECT_EQ(stored().LastUpdate, c.runs ? todayNumber : c.lastUpdate);
    EXPECT_EQ(boxes, QList<Box>()); // at start, no release is not worth a message
}

// The check runs only after more than 30 days. With todayNumber 44958, a LastUpdate of 44927 (31
// days back) runs and 44928 (30 days back) does not.
INSTANTIATE_TEST_SUITE_P(
    Rules, AtStartTest,
    testing::Values(
        AtStartCase{"never_checked", 0, false, false, true},
        AtStartCase{"checked_31_days_ago", todayNumber - 31, false, false, true},
        AtStartCase{"checked_30_days_ago", todayNumber - 30, false, false, false},
        AtStartCase{"opakovat_never_checked", 0, true, false, false},
        AtStartCase{"opakovat_checked_31_days_ago", todayNumber - 31, true, false, false},
        AtStartCase{"noupdate_never_checked", 0, false, true, false},
        AtStartCase{"noupdate_checked_31_days_ago", todayNumber - 31, false, true, false}),
    TestSupport::RowName{});

struct AtStartOutcomeCase : TestSupport::NamedRow {
    std::optional<QByteArray> version; // none: no manifest on the server
    QList<Box> expectedBoxes;
};

class AtStartOutcomeTest : public FakeServerTest,
                           public testing::WithParamInterface<AtStartOutcomeCase> {};

TEST_P(AtStartOutcomeTest, StoresLastUpdateWhateverHappened)
{
    if (GetParam().version)
        serveManifest(manifestText(*GetParam().version, "installer\n"), vendor);
    answerYes = false;
    // Even declining the offer, or finding nothing, counts as a check that ran, so LastUpdate
    // moves to today in each row.
    EXPECT_TRUE(makeUpdate(fakeOptions())->checkAtStart(false));
    EXPECT_EQ(boxes, GetParam().expectedBoxes);
    EXPECT_EQ(stored().LastUpdate, todayNumber);
    EXPECT_EQ(stored().Version, "01.009");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, AtStartOutcomeTest,
    testing::Values(AtStartOutcomeCase{"not_downloaded", std::nullopt, {}},
                    AtStartOutcomeCase{"same_version", QByteArray("01.009"), {}},
                    AtStartOutcomeCase{"other_version_declined", QByteArray("01.010"), {offerBox}}),
    TestSupport::RowName{});

// The signed manifest decides which release is offered and which installer may run. The
// store has accepted a manifest issued at `accepted` (empty: none yet) before this check.
enum class Fault { None, ManifestAltered, OtherKey, NoVendorKeyInBuild, OtherInstaller };
enum class Outcome { Installed, NothingOffered, InstallerRefused };

// accepted is the issued time stored before the check, empty for none; the version and issuedAt go
// into the served manifest; the fault is added on top.
struct ManifestCase : TestSupport::NamedRow {
    QByteArray accepted;
    QByteArray version;
    QByteArray issuedAt;
    Fault fault;
    Outcome outcome;
};

class ManifestTest : public FakeServerTest, public testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestTest, OnlyAVerifiedManifestNoOlderThanTheLastOneNamesTheInstaller)
{
    const ManifestCase& c = GetParam();
    if (!c.accepted.isEmpty())
        registry.WriteSetting(RegistryKey, "UpdateIssued", c.accepted);
    const QByteArray installer = "#!/bin/sh\necho installing\n";
    // With OtherInstaller, the manifest names the digest of different bytes than those served, so
    // the installer's own valid signature is not enough.
    const QByteArray named = c.fault == Fault::OtherInstaller ? installer + "# other\n" : installer;
    const SigningKey other;
    serveManifest(manifestText(c.version, named, c.issuedAt),
                  c.fault == Fault::OtherKey ? other : vendor);
    // The signature was made before this change, so the altered manifest fails verification. An
    // installer for 01.011 is served as well, so only that check stands in the way.
    if (c.fault == Fault::ManifestAltered)
        files[QStringLiteral("versionnew.txt")].replace(c.version, "01.011");
    serveInstaller(c.version, installer);
    serveInstaller("01.011", installer);
    Options options = fakeOptions();
    // An empty vendor key can verify nothing, so no manifest is accepted.
    if (c.fault == Fault::NoVendorKeyInBuild)
        options.publicKey = QByteArray();

    makeUpdate(std::move(options))->mnuUpdateClick();
    const bool started = c.outcome == Outcome::Installed;
    switch (c.outcome) {
    case Outcome::Installed:
        EXPECT_EQ(boxes, QList<Box>{offerBox});
        break;
    case Outcome::NothingOffered:
        EXPECT_EQ(boxes, QList<Box>{noNewerBox});
        break;
    case Outcome::InstallerRefused:
        EXPECT_EQ(boxes, (QList<Box>{offerBox, notVerifiedBox}));
        break;
    }
    const QString local = programDirectory + QStringLiteral("setup.exe");
    const QList<QStringList> expectedStarts =
        started ? QList<QStringList>{{local, QStringLiteral("/SILENT")}} : QList<QStringList>();
    EXPECT_EQ(recordedStarts, expectedStarts);
    EXPECT_EQ(quitRequests, started ? 1 : 0);
    EXPECT_EQ(stored().Version, started ? c.version : QByteArray("01.009"));
    // A manifest that was offered is the newest accepted; one that was not changes nothing.
    EXPECT_EQ(acceptedIssued(), c.outcome == Outcome::NothingOffered ? c.accepted : c.issuedAt);
    EXPECT_EQ(stored().LastUpdate, todayNumber);
}

// earlier ends the day before issued; later is one second after issued.
const QByteArray earlier = "2023-01-31T23:59:59Z";
const QByteArray later = "2023-02-01T09:30:01Z";
const QByteArray none;

// A manifest dated at or after the one accepted is followed even when it names an older version,
// as rollback_issued_anew shows; one dated a second before the accepted one, as in older, is not
// offered.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestTest,
    testing::Values(
        ManifestCase{"first_check", none, "01.010", issued, Fault::None, Outcome::Installed},
        ManifestCase{"newer", earlier, "01.010", issued, Fault::None, Outcome::Installed},
        ManifestCase{"same_date", issued, "01.010", issued, Fault::None, Outcome::Installed},
        ManifestCase{"older", later, "01.010", issued, Fault::None, Outcome::NothingOffered},
        ManifestCase{"rollback_issued_anew", earlier, "01.008", issued, Fault::None,
                     Outcome::Installed},
        ManifestCase{"altered_after_signing", earlier, "01.010", issued, Fault::ManifestAltered,
                     Outcome::NothingOffered},
        ManifestCase{"signed_by_other_key", earlier, "01.010", issued, Fault::OtherKey,
                     Outcome::NothingOffered},
        ManifestCase{"build_without_vendor_key", none, "01.010", issued, Fault::NoVendorKeyInBuild,
                     Outcome::NothingOffered},
        ManifestCase{"installer_not_the_one_named", earlier, "01.010", issued,
                     Fault::OtherInstaller, Outcome::InstallerRefused}),
    TestSupport::RowName{});

// A package build tells of a different release and leaves the rest to the package manager:
// nothing beyond the manifest is downloaded, nothing started, Version untouched.
struct PackagedCase : TestSupport::NamedRow {
    // storedVersion is the Version in the settings; published is what the manifest names.
    QByteArray storedVersion;
    QByteArray published;
    QList<Box> expectedBoxes;
};

class PackagedTest : public FakeServerTest, public testing::WithParamInterface<PackagedCase> {};

TEST_P(PackagedTest, TellsOfTheReleaseAndNeverDownloadsAnInstaller)
{
    const PackagedCase& c = GetParam();
    setup.Version = c.storedVersion;
    setup.Save(RegistryKey);
    serveManifest(manifestText(c.published, "installer\n"), vendor);
    serveInstaller(c.published, "installer\n");
    // Runs the menu path and then the at-start path in the same fixture, clearing the records
    // between them.
    for (const bool atStart : {false, true}) {
        boxes.clear();
        requests.clear();
        Options options = fakeOptions();
        options.packaged = true;
        auto update = makeUpdate(std::move(options));
        if (atStart)
            EXPECT_TRUE(update->checkAtStart(false));
        else
            update->mnuUpdateClick();
        // At start the no-newer message is not shown, so the this_build row expects no box there.
        const QList<Box> expected =
            atStart && c.expectedBoxes == QList<Box>{noNewerBox} ? QList<Box>() : c.expectedBoxes;
        EXPECT_EQ(boxes, expected) << (atStart ? "at start" : "from the menu");
        EXPECT_EQ(requests, manifestRequests);
        EXPECT_EQ(recordedStarts, QList<QStringList>());
        EXPECT_EQ(quitRequests, 0);
        EXPECT_EQ(stored().Version, c.storedVersion);
        EXPECT_EQ(stored().LastUpdate, todayNumber);
        // No installer is ever written to the program directory, although the server offers one
        // for the published version.
        EXPECT_FALSE(QFile::exists(programDirectory + QStringLiteral("setup.exe")));
        // Resets the date so the at-start round is due and really checks.
        setup.LastUpdate = 0; // due again at the next start
        setup.Save(RegistryKey);
    }
}

// This build is 01.009; the stored Version of an installer flow says nothing about it.
INSTANTIATE_TEST_SUITE_P(
    Releases, PackagedTest,
    testing::Values(
        PackagedCase{
            "other_release", "01.009", "01.010", {packagedNotice(QStringLiteral("01.010"))}},
        PackagedCase{
            "older_release", "01.009", "01.008", {packagedNotice(QStringLiteral("01.008"))}},
        PackagedCase{"this_build", "01.010", "01.009", {noNewerBox}}),
    TestSupport::RowName{});

} // namespace
} // namespace Update
