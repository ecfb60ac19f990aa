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
#include "update/onlineupdate.h"
#include "update/updatelogic.h"
#include "updateui/networkdownloader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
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
const QString offer =
    QStringLiteral("Byla nalezena nová verze programu Lumo Mail.\r\nStáhnout a instalovat?");
const QString noNewer = QStringLiteral("Nebyla nalezena novější verze programu Lumo Mail.");
const QString notVerified = QStringLiteral(
    "Stažený instalační program neprošel ověřením podpisu. Instalace nebude spuštěna.");
const QString notStarted = QStringLiteral("Instalační program se nepodařilo spustit.");

const QDate today(2023, 2, 1);
constexpr std::int32_t todayNumber = 44958; // 1 January 2023 is 44927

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

using TestSupport::readFile;
using TestSupport::writeFile;

// An installer that records how it was started: its path and arguments, one a line.
QByteArray recordingInstaller(const QString& marker)
{
    return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker.toUtf8() + ".part'\nmv '" +
           marker.toUtf8() + ".part' '" + marker.toUtf8() + "'\n";
}

// The detached installer runs on its own; wait for its record, for a bounded time.
QByteArray waitForMarker(const QString& marker)
{
    for (int attempt = 0; attempt < 1000 && !QFile::exists(marker); ++attempt)
        QThread::msleep(10);
    return readFile(marker);
}

class OnlineUpdateTest : public testing::Test {
protected:
    QTemporaryDir temp;
    QString serverRoot = temp.filePath(QStringLiteral("server"));
    QString marker = temp.filePath(QStringLiteral("started.txt"));
    QString programDirectory = temp.filePath(QStringLiteral("Lumo")) + QLatin1Char('/');
    Platform::RegistryStore registry{temp.filePath(QStringLiteral("registry.reg"))};
    TLumoMailSetup setup{registry};
    SigningKey vendor;
    HttpsFileServer server{serverRoot};
    QList<Box> boxes;
    bool answerYes = true;
    int quitRequests = 0;
    QList<QStringList> recordedStarts;

    void SetUp() override
    {
        setup.Load(RegistryKey);
        QDir().mkpath(serverRoot);
    }

    void setProgramDirectory(const QString& relative)
    {
        programDirectory = temp.filePath(relative) + QLatin1Char('/');
    }

    void publishVersionFile(const QByteArray& contents)
    {
        writeFile(serverRoot + QStringLiteral("/versionnew.txt"), contents);
    }

    // The release `version` on the server; no signature file when `signature` is empty.
    void publishInstaller(const QByteArray& version, const QByteArray& installer,
                          const QByteArray& signature)
    {
        const QString dir = serverRoot + QLatin1Char('/') + QString::fromLatin1(version);
        writeFile(dir + QStringLiteral("/setup.exe"), installer);
        if (!signature.isEmpty())
            writeFile(dir + QStringLiteral("/setup.exe.sig"), signature);
    }

    void publishSignedRelease(const QByteArray& version, const QByteArray& installer)
    {
        publishVersionFile(version + "\r\n");
        publishInstaller(version, installer, vendor.sign(installer));
    }

    struct Options {
        bool trustTestCa = true;
        bool realStart = true;
        bool realQuit = false;
        std::optional<QByteArray> publicKey; // none: the vendor's
        std::optional<QUrl> baseUrl;         // none: the test server
        std::unique_ptr<Downloader> downloader;
    };

    std::unique_ptr<TOnlineUpdate> makeUpdate(Options options)
    {
        QDir().mkpath(programDirectory);
        TOnlineUpdate::Environment environment{
            .setup = setup,
            .registryKey = RegistryKey.toByteArray(),
            .programDirectory = programDirectory,
            .baseUrl = options.baseUrl.value_or(server.baseUrl()),
            .publicKeyPem = options.publicKey.value_or(vendor.publicKeyPem()),
            .downloader = std::move(options.downloader),
            .messageBox =
                [this](Platform::MessageKind kind, const QString& caption, const QString& text) {
                    boxes.append({TestSupport::kindName(kind), caption, text});
                    return answerYes;
                },
            .startDetached = {},
            .quit = [this] { ++quitRequests; },
            .today = [] { return today; },
        };
        if (!environment.downloader) {
            environment.downloader = std::make_unique<NetworkDownloader>(
                options.trustTestCa ? TestSupport::testCertificates().caFile : QString());
        }
        if (options.realQuit)
            environment.quit = {};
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
        TLumoMailSetup reread(registry);
        reread.Load(RegistryKey);
        return reread;
    }
};

TEST_F(OnlineUpdateTest, SameVersionIsNotOfferedAndTheMenuSaysSo)
{
    publishVersionFile("01.009\r\n01.010\r\n");
    makeUpdate()->mnuUpdateClick();
    EXPECT_EQ(boxes, QList<Box>{noNewerBox});
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("versionnew.txt")});
    EXPECT_EQ(readFile(programDirectory + QStringLiteral("version.txt")), "01.009\r\n01.010\r\n");
    EXPECT_EQ(stored().LastUpdate, todayNumber);
    EXPECT_EQ(stored().Version, "01.009");
}

struct OfferCase : TestSupport::NamedRow {
    QByteArray installed;
    QByteArray published;
};

class OfferTest : public OnlineUpdateTest, public testing::WithParamInterface<OfferCase> {};

TEST_P(OfferTest, AnyOtherTextIsOfferedAndNoChangesNothingButLastUpdate)
{
    setup.Version = GetParam().installed;
    setup.Save(RegistryKey);
    publishVersionFile(GetParam().published + "\r\n");
    answerYes = false;
    makeUpdate()->mnuUpdateClick();
    EXPECT_EQ(boxes, QList<Box>{offerBox});
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("versionnew.txt")});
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
    writeFile(programDirectory + QStringLiteral("version.txt"), "01.010\r\n"); // an earlier check's
    TestSupport::ClosedPort closed;
    Options options;
    options.trustTestCa = c.trustTestCa;
    if (c.serverDown)
        options.baseUrl = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closed.port()));
    makeUpdate(std::move(options))->mnuUpdateClick();
    EXPECT_EQ(boxes, QList<Box>{noNewerBox});
    EXPECT_EQ(stored().LastUpdate, todayNumber);
    EXPECT_EQ(stored().Version, "01.009");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, NoReleaseTest,
    testing::Values(NoReleaseCase{"version_file_missing", std::nullopt, true, false},
                    NoReleaseCase{"empty_first_line", QByteArray("\r\n01.010\r\n"), true, false},
                    NoReleaseCase{"empty_file", QByteArray(), true, false},
                    NoReleaseCase{"server_down", QByteArray("01.010\r\n"), true, true},
                    NoReleaseCase{"certificate_not_trusted", QByteArray("01.010\r\n"), false,
                                  false}),
    TestSupport::RowName{});

// A downloader that reports the version file stored but leaves nothing there to read.
class StoredButUnreadable : public Downloader {
public:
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

TEST_P(InstallTest, VerifiedInstallerIsRecordedStartedSilentlyAndTheProgramEnds)
{
    const InstallCase& c = GetParam();
    setProgramDirectory(QString::fromUtf8(c.programDirectory));
    const QByteArray installer = recordingInstaller(marker);
    publishSignedRelease(c.version, installer);
    makeUpdate()->mnuUpdateClick();

    const QString local = programDirectory + QStringLiteral("setup.exe");
    EXPECT_EQ(waitForMarker(marker), local.toUtf8() + "\n/SILENT\n");
    EXPECT_EQ(boxes, QList<Box>{offerBox});
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(stored().Version, c.version);
    EXPECT_EQ(stored().LastUpdate, todayNumber);
    EXPECT_EQ(readFile(local), installer);
    const QString dir = QString::fromLatin1(c.version);
    EXPECT_EQ(server.requests(),
              (QStringList{QStringLiteral("versionnew.txt"), dir + QStringLiteral("/setup.exe"),
                           dir + QStringLiteral("/setup.exe.sig")}));
}

INSTANTIATE_TEST_SUITE_P(Releases, InstallTest,
                         testing::Values(InstallCase{"plain_directory", "Lumo", "01.010"},
                                         InstallCase{"directory_with_blanks",
                                                     "Program Files/Lumo Mail", "01.010"},
                                         InstallCase{"version_with_blank", "Lumo", "01.010 "}),
                         TestSupport::RowName{});

enum class Signing { None, OtherKey, BeforeAlteration, NoVendorKeyInBuild };

struct RefusedCase : TestSupport::NamedRow {
    Signing signing;
};

class RefusedTest : public OnlineUpdateTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, InstallerWithoutTheVendorsSignatureIsNeverStarted)
{
    const QByteArray installer = recordingInstaller(marker);
    publishVersionFile("01.010\r\n");
    Options options;
    options.realStart = false;
    switch (GetParam().signing) {
    case Signing::None:
        publishInstaller("01.010", installer, {});
        break;
    case Signing::OtherKey:
        publishInstaller("01.010", installer, SigningKey().sign(installer));
        break;
    case Signing::BeforeAlteration:
        publishInstaller("01.010", installer, vendor.sign(installer + "# harmless\n"));
        break;
    case Signing::NoVendorKeyInBuild:
        publishInstaller("01.010", installer, vendor.sign(installer));
        options.publicKey = QByteArray();
        break;
    }
    makeUpdate(std::move(options))->mnuUpdateClick();
    EXPECT_EQ(boxes, (QList<Box>{offerBox, notVerifiedBox}));
    EXPECT_EQ(recordedStarts, QList<QStringList>());
    EXPECT_EQ(quitRequests, 0);
    EXPECT_EQ(stored().Version, "01.009");
    EXPECT_EQ(stored().LastUpdate, todayNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, RefusedTest,
    testing::Values(RefusedCase{"unsigned", Signing::None},
                    RefusedCase{"signed_by_other_key", Signing::OtherKey},
                    RefusedCase{"altered_after_signing", Signing::BeforeAlteration},
                    RefusedCase{"build_without_vendor_key", Signing::NoVendorKeyInBuild}),
    TestSupport::RowName{});

TEST_F(OnlineUpdateTest, InstallerThatCannotStartKeepsTheOldVersionAndSaysSo)
{
    publishSignedRelease("01.010", "this is not a program\n");
    makeUpdate()->mnuUpdateClick();
    EXPECT_EQ(boxes, (QList<Box>{offerBox, notStartedBox}));
    EXPECT_EQ(quitRequests, 0);
    EXPECT_EQ(stored().Version, "01.009");
    EXPECT_EQ(setup.Version, "01.009");
}

// Clicks the cancel button of the progress window that shows `label`, once it is up, and
// remembers what the window showed.
class Canceller {
public:
    explicit Canceller(QString label) : m_label(std::move(label))
    {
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
            if (!dialog || !dialog->isVisible() || dialog->labelText() != m_label)
                continue;
            auto* cancel = dialog->findChild<QPushButton*>();
            if (!cancel)
                continue;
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
    publishVersionFile("01.010\r\n");
    server.stall(QStringLiteral("versionnew.txt"));
    writeFile(programDirectory + QStringLiteral("version.txt"), "01.009\r\n");
    Canceller canceller(QStringLiteral("Kontrola nové verze programu"));
    makeUpdate()->mnuUpdateClick();
    ASSERT_TRUE(canceller.clicked);
    EXPECT_EQ(canceller.title, QStringLiteral("Lumo mail "));
    EXPECT_EQ(boxes, QList<Box>{noNewerBox});
    EXPECT_EQ(readFile(programDirectory + QStringLiteral("version.txt")), "01.009\r\n");
    EXPECT_EQ(stored().LastUpdate, todayNumber);
}

TEST_F(OnlineUpdateTest, CancelledInstallerDownloadKeepsTheCompleteFileAndChangesNothing)
{
    publishSignedRelease("01.010", "new installer\n");
    server.stall(QStringLiteral("01.010/setup.exe"));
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
    EXPECT_EQ(QDir(programDirectory).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("setup.exe"), QStringLiteral("version.txt")}));
    EXPECT_EQ(stored().Version, "01.009");
}

// At start the check runs before the application's event loop: the request to end must
// wait for that loop and then end it.
TEST_F(OnlineUpdateTest, StartedInstallerAtStartEndsTheEventLoopOnceItRuns)
{
    publishSignedRelease("01.010", recordingInstaller(marker));
    Options options;
    options.realQuit = true;
    EXPECT_TRUE(makeUpdate(std::move(options))->checkAtStart(false));
    EXPECT_EQ(waitForMarker(marker),
              (programDirectory + QStringLiteral("setup.exe")).toUtf8() + "\n/SILENT\n");
    EXPECT_EQ(stored().Version, "01.010");
    EXPECT_EQ(QApplication::exec(), 0);
}

// The check at start: the rule of when it runs, with a downloader that only records.
class RecordingDownloader : public Downloader {
public:
    explicit RecordingDownloader(int& count, std::optional<QByteArray> versionFile)
        : m_count(count), m_versionFile(std::move(versionFile))
    {}
    bool download(const QUrl&, const QString& localPath, const DownloadTexts&) override
    {
        ++m_count;
        if (!m_versionFile)
            return false;
        writeFile(localPath, *m_versionFile);
        return true;
    }

private:
    int& m_count;
    std::optional<QByteArray> m_versionFile;
};

struct AtStartCase : TestSupport::NamedRow {
    std::int32_t lastUpdate;
    bool opakovat;
    bool noUpdate;
    bool runs;
};

class AtStartTest : public OnlineUpdateTest, public testing::WithParamInterface<AtStartCase> {};

TEST_P(AtStartTest, RunsOnlyWhenDueAndThenStoresLastUpdate)
{
    const AtStartCase& c = GetParam();
    setup.LastUpdate = c.lastUpdate;
    setup.Opakovat = c.opakovat;
    setup.Save(RegistryKey);
    int downloads = 0;
    Options options;
    options.downloader = std::make_unique<RecordingDownloader>(downloads, "01.009\r\n");
    EXPECT_EQ(makeUpdate(std::move(options))->checkAtStart(c.noUpdate), c.runs);
    EXPECT_EQ(downloads, c.runs ? 1 : 0);
    EXPECT_EQ(stored().LastUpdate, c.runs ? todayNumber : c.lastUpdate);
    EXPECT_EQ(boxes, QList<Box>()); // at start, no release is not worth a message
}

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
    std::optional<QByteArray> versionFile; // none: not downloaded
    QList<Box> expectedBoxes;
};

class AtStartOutcomeTest : public OnlineUpdateTest,
                           public testing::WithParamInterface<AtStartOutcomeCase> {};

TEST_P(AtStartOutcomeTest, StoresLastUpdateWhateverHappened)
{
    int downloads = 0;
    Options options;
    options.downloader = std::make_unique<RecordingDownloader>(downloads, GetParam().versionFile);
    answerYes = false;
    EXPECT_TRUE(makeUpdate(std::move(options))->checkAtStart(false));
    EXPECT_EQ(boxes, GetParam().expectedBoxes);
    EXPECT_EQ(stored().LastUpdate, todayNumber);
    EXPECT_EQ(stored().Version, "01.009");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, AtStartOutcomeTest,
    testing::Values(AtStartOutcomeCase{"not_downloaded", std::nullopt, {}},
                    AtStartOutcomeCase{"same_version", QByteArray("01.009\r\n"), {}},
                    AtStartOutcomeCase{
                        "other_version_declined", QByteArray("01.010\r\n"), {offerBox}}),
    TestSupport::RowName{});

} // namespace
} // namespace Update
