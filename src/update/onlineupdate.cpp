#include "update/onlineupdate.h"

#include "buildconfig.h"
#include "platform/wholefile.h"
#include "platform/windows1250.h"
#include "update/signature.h"
#include "update/updatelogic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace Update {

namespace {

const QString title = QStringLiteral("Lumo mail ");
const QString versionCheckText = QStringLiteral("Kontrola nové verze programu");
const QString downloadLabel = QStringLiteral("Stahování nové verze programu (%1)");
const QString downloadDescription =
    QStringLiteral("Délka této operace je závislá na rychlosti připojení. Stahování můžete "
                   "kdykoliv bezpečně přerušit a znovu spustit při dalším restartu");
const QString caption = QStringLiteral("Upozornění.");
const QString offerText =
    QStringLiteral("Byla nalezena nová verze programu Lumo Mail.\r\nStáhnout a instalovat?");
const QString noNewerText = QStringLiteral("Nebyla nalezena novější verze programu Lumo Mail.");
const QString notVerifiedText = QStringLiteral(
    "Stažený instalační program neprošel ověřením podpisu. Instalace nebude spuštěna.");
const QString notStartedText = QStringLiteral("Instalační program se nepodařilo spustit.");
const QString packagedText =
    QStringLiteral("Je k dispozici nová verze programu Lumo Mail (%1).\r\nNainstalují ji "
                   "aktualizace systému.");

// A manifest is three short lines; anything larger is not one.
constexpr qint64 manifestSizeLimit = 4096;
constexpr qint64 signatureSizeLimit = 64;
constexpr char acceptedIssuedSetting[] = "UpdateIssued";

} // namespace

QUrl builtInUpdateUrl()
{
    return QUrl(QString::fromUtf8(BuildConfig::UpdateUrl));
}

QByteArray builtInPublicKey()
{
    return QByteArray(BuildConfig::UpdatePublicKey);
}

bool builtInPackaged()
{
    return BuildConfig::Packaged;
}

TOnlineUpdate::TOnlineUpdate(Environment environment) : m_env(std::move(environment))
{
    if (!m_env.startDetached) {
        m_env.startDetached = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
    if (!m_env.quit) {
        m_env.quit = [] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                Qt::QueuedConnection);
        };
    }
    if (!m_env.today)
        m_env.today = [] {
            return QDate::currentDate();
        };
}

std::optional<ReleaseManifest> TOnlineUpdate::GetAvailableRelease()
{
    const QString local = m_env.programDirectory + QStringLiteral("version.txt");
    const QString signature = local + QStringLiteral(".sig");
    const QUrl url = versionFileUrl(m_env.baseUrl);
    const DownloadTexts texts{title, versionCheckText, {}, {}};
    if (!m_env.downloader->download(url, local, texts) || !hasVendorKey() ||
        !m_env.downloader->download(signatureUrl(url), signature, texts))
        return std::nullopt;
    // Read once, checked and parsed from the same bytes. A file reported as stored but
    // unreadable names no release, like a failed download.
    QByteArray contents;
    QByteArray signatureBytes;
    if (!Platform::readWholeFile(local, contents, manifestSizeLimit) ||
        !Platform::readWholeFile(signature, signatureBytes, signatureSizeLimit) ||
        !verifyDetachedSignature(contents, signatureBytes, m_env.publicKeyPem))
        return std::nullopt;
    auto manifest = parseManifest(contents);
    if (!manifest)
        return std::nullopt;

    // An older manifest, however validly signed, would bring back a release the vendor has
    // replaced; a vendor who rolls back issues the older version in a new manifest.
    Platform::RegistryStore& store = m_env.setup.registry();
    const QDateTime accepted =
        parseIssued(store.ReadSetting(m_env.registryKey, acceptedIssuedSetting));
    if (accepted.isValid() && manifest->issued < accepted)
        return std::nullopt;
    if (!accepted.isValid() || accepted < manifest->issued) {
        store.WriteSetting(m_env.registryKey, acceptedIssuedSetting, issuedText(manifest->issued));
    }
    return manifest;
}

QByteArray TOnlineUpdate::GetAvailableVersion()
{
    const auto release = GetAvailableRelease();
    return release ? release->version : QByteArray();
}

void TOnlineUpdate::DownloadUpdate(const ReleaseManifest& release)
{
    const QByteArray& version = release.version;
    if (!m_env.messageBox(Platform::MessageKind::Question, caption, offerText))
        return;
    const QString local = m_env.programDirectory + QStringLiteral("setup.exe");
    const DownloadTexts texts{
        title, {}, downloadLabel.arg(Platform::fromWindows1250(version)), downloadDescription};
    const QUrl url = installerUrl(m_env.baseUrl, version);
    if (!m_env.downloader->download(url, local, texts))
        return;

    // Only the vendor's signature makes a downloaded file a program this workstation runs;
    // a build without the vendor's key can therefore install nothing.
    const QString signature = local + QStringLiteral(".sig");
    const bool verified = fileSha256(local) == release.sha256 && hasVendorKey() &&
                          m_env.downloader->download(signatureUrl(url), signature, texts) &&
                          verifySignedFile(local, signature, m_env.publicKeyPem);
    if (!verified) {
        m_env.messageBox(Platform::MessageKind::Error, caption, notVerifiedText);
        return;
    }

    const QByteArray previous = m_env.setup.Version;
    m_env.setup.Version = version;
    try {
        m_env.setup.SaveChanged(m_env.registryKey, {"Version"});
    } catch (...) {
        m_env.setup.Version = previous;
        throw;
    }
#ifndef _WIN32
    // The download is an ordinary file; only now, verified, may it run.
    QFile::setPermissions(local,
                          QFile::permissions(local) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
#endif
    if (!StartProgram(QDir::toNativeSeparators(local), {QStringLiteral("/SILENT")})) {
        // Keeping the new Version would hide the release that was never installed.
        m_env.setup.Version = previous;
        m_env.setup.SaveChanged(m_env.registryKey, {"Version"});
        m_env.messageBox(Platform::MessageKind::Error, caption, notStartedText);
        return;
    }
    m_env.quit();
}

void TOnlineUpdate::mnuUpdateClick()
{
    const auto release = GetAvailableRelease();
    if (release && release->version != installedVersion())
        offer(*release);
    else
        m_env.messageBox(Platform::MessageKind::Information, caption, noNewerText);
    storeLastUpdate();
}

bool TOnlineUpdate::checkAtStart(bool noUpdate)
{
    if (!isCheckDue(m_env.setup.LastUpdate, dayNumber(m_env.today()), m_env.setup.Opakovat,
                    noUpdate))
        return false;
    const auto release = GetAvailableRelease();
    if (release && release->version != installedVersion())
        offer(*release);
    storeLastUpdate();
    return true;
}

bool TOnlineUpdate::StartProgram(const QString& program, const QStringList& arguments)
{
    return m_env.startDetached(program, arguments);
}

QByteArray TOnlineUpdate::installedVersion() const
{
    return m_env.packaged ? Settings::ProgramVersion.toByteArray() : m_env.setup.Version;
}

void TOnlineUpdate::offer(const ReleaseManifest& release)
{
    if (m_env.packaged) {
        m_env.messageBox(Platform::MessageKind::Information, caption,
                         packagedText.arg(Platform::fromWindows1250(release.version)));
        return;
    }
    DownloadUpdate(release);
}

bool TOnlineUpdate::hasVendorKey() const
{
    return !m_env.publicKeyPem.trimmed().isEmpty();
}

void TOnlineUpdate::storeLastUpdate()
{
    m_env.setup.LastUpdate = dayNumber(m_env.today());
    m_env.setup.SaveChanged(m_env.registryKey, {"LastUpdate"});
}

} // namespace Update
