// TOnlineUpdate: the online update of the main window. It asks the update server which
// release is current, offers a different one to the user, downloads its installer, checks
// the vendor's signature on it, records the new Version and starts the installer in its
// silent mode; then it asks the application to end so that the installer can replace it.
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

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

namespace Update {

// The release's update server (BuildConfig::UpdateUrl) and the vendor's signing key
// (BuildConfig::UpdatePublicKey, empty unless the vendor's build sets it).
[[nodiscard]] QUrl builtInUpdateUrl();
[[nodiscard]] QByteArray builtInPublicKey();

class TOnlineUpdate {
public:
    struct Environment {
        Settings::TLumoMailSetup& setup; // Version, LastUpdate, Opakovat
        QByteArray registryKey;          // where Save writes (FRegKey)
        QString programDirectory;        // FExeDir, ends with the directory separator
        QUrl baseUrl = builtInUpdateUrl();
        QByteArray publicKeyPem = builtInPublicKey();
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

    // The version text that the server names (the version file's first line, unaltered);
    // empty when the file was not downloaded, cannot be read, or its first line is empty.
    [[nodiscard]] QByteArray GetAvailableVersion();

    // Offers the release `version`; when the user agrees, downloads and verifies its
    // installer, stores Version, starts the installer with "/SILENT" and asks the
    // application to end. An installer that fails the signature check is never started; one
    // that cannot be started leaves Version as it was, and the user is told in both cases.
    void DownloadUpdate(const QByteArray& version);

    // The check on demand: an offer, or "Nebyla nalezena novější verze programu Lumo Mail.";
    // then LastUpdate := today and Save.
    void mnuUpdateClick();

    // The check at start (FormCreate): runs only when isCheckDue says so; then offers a
    // different release, shows nothing otherwise, and stores LastUpdate := today whatever
    // happened. True when the check ran.
    bool checkAtStart(bool noUpdate);

    // Starts `program` with `arguments`, detached; false when it could not be started.
    bool StartProgram(const QString& program, const QStringList& arguments);

private:
    void storeLastUpdate();

    Environment m_env;
};

} // namespace Update
