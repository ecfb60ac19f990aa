// TOnlineUpdate: the online update of the main window. It asks the update server which
// release is current (the vendor's signed manifest, manifest.h), offers a different one to
// the user, downloads its installer, checks it against the manifest and the vendor's
// signature, records the new Version and starts the installer in its silent mode; then it
// asks the application to end so that the installer can replace it.
//
// A package build (installed by the system's package manager) only tells the user that a
// different release is out and that the system's updates will install it: the package
// manager replaces the program, so it never downloads or starts an installer.
//
// The window holds one object and forwards to it: mnuUpdateClick from the menu item,
// checkAtStart(FNoUpdate) from its creation. Everything runs on the GUI thread; a download
// waits in a local event loop behind a modal progress window.
//
// Save failures (Platform::RegistryError) pass to the caller.
#pragma once

#include "platform/messagebox.h"
#include "settings/lumomailsetup.h"
#include "update/downloader.h"
#include "update/manifest.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace Update {

// The release's update server (BuildConfig::UpdateUrl) and the vendor's signing key
// (BuildConfig::UpdatePublicKey, empty unless the vendor's build sets it).
[[nodiscard]] QUrl builtInUpdateUrl();
[[nodiscard]] QByteArray builtInPublicKey();
// True in a build made for the system's package manager (BuildConfig::Packaged).
[[nodiscard]] bool builtInPackaged();

class TOnlineUpdate {
public:
    struct Environment {
        Settings::TLumoMailSetup& setup; // Version, LastUpdate, Opakovat
        QByteArray registryKey;          // where Save writes (FRegKey)
        QString programDirectory;        // FExeDir, ends with the directory separator
        QUrl baseUrl = builtInUpdateUrl();
        QByteArray publicKeyPem = builtInPublicKey();
        bool packaged = builtInPackaged();
        // Required: the desktop program's is Update::NetworkDownloader (updateui).
        std::unique_ptr<Downloader> downloader;
        // Required: a question (Yes/No), information or an error; true for Yes/OK.
        Platform::ShowMessageBox messageBox;
        // Starts a program without waiting for it; false when it could not be started.
        // Null: QProcess::startDetached.
        std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
        // Asks the application to end once control is back in its event loop. Null: a
        // queued QCoreApplication::quit, which also holds when called before exec().
        std::function<void()> quit;
        // Today's local date. Null: QDate::currentDate.
        std::function<QDate()> today;
    };

    explicit TOnlineUpdate(Environment environment);

    // The server's manifest, once it carries the vendor's signature, reads as a manifest
    // and was issued no earlier than the newest one accepted before (the store's
    // UpdateIssued, which a newer one replaces); nothing otherwise, or when it could not be
    // downloaded.
    [[nodiscard]] std::optional<ReleaseManifest> GetAvailableRelease();

    // The version text of GetAvailableRelease; empty when there is none.
    [[nodiscard]] QByteArray GetAvailableVersion();

    // Offers the release; when the user agrees, downloads its installer and verifies it
    // (the manifest's SHA-256 and the vendor's signature), stores Version, starts the
    // installer with "/SILENT" and asks the application to end. An installer that fails
    // either check is never started; one that cannot be started leaves Version as it was,
    // and the user is told in both cases.
    void DownloadUpdate(const ReleaseManifest& release);

    // The check on demand: an offer (in a package build, the notice), or "Nebyla nalezena
    // novější verze programu Lumo Mail."; then LastUpdate := today and Save.
    void mnuUpdateClick();

    // The check at start (FormCreate): runs only when isCheckDue says so; then offers a
    // different release (in a package build, tells of it), shows nothing otherwise, and stores
    // LastUpdate := today whatever happened. True when the check ran.
    bool checkAtStart(bool noUpdate);

    // Starts `program` with `arguments`, detached; false when it could not be started.
    bool StartProgram(const QString& program, const QStringList& arguments);

private:
    // The version a release is compared with: the stored Version, which the installer flow
    // keeps; in a package build this program's own, which the package manager keeps.
    [[nodiscard]] QByteArray installedVersion() const;
    void offer(const ReleaseManifest& release);
    [[nodiscard]] bool hasVendorKey() const;
    void storeLastUpdate();

    Environment m_env;
};

} // namespace Update
