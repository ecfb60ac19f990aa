// The user's keyring: the Secret Service of a Linux desktop (GNOME Keyring, KWallet),
// unlocked by the user's logon, reached through QtKeychain. It holds small secrets under a
// name of this program.
//
// QtKeychain works asynchronously; each call here runs its job to completion in a local
// event loop (user input held back meanwhile), bounded by a timeout. The event loop needs a
// QCoreApplication: without one, no keyring counts as present.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace Platform {

class SecretKeyring {
public:
    enum class Status {
        Done,      // read: the entry was found; write: it was stored
        NotFound,  // read: no such entry in an unlocked keyring
        NoKeyring, // no keyring runs in this session (no session bus, or no service on it)
        Failed,    // a keyring runs but refused: locked, access denied, no answer in time
    };

    struct Result {
        Status status;
        QByteArray data; // what a read found
        QString error;   // why, for NoKeyring and Failed
    };

    // Long enough for the user to type the keyring's password into the unlock prompt that
    // the keyring may show; a keyring that has not answered by then counts as refusing.
    static constexpr std::chrono::milliseconds defaultReplyTimeout{std::chrono::seconds(90)};

    // `service` names the entries of this program in the keyring.
    explicit SecretKeyring(QString service = QStringLiteral("Lumo Mail"),
                           std::chrono::milliseconds replyTimeout = defaultReplyTimeout);

    // Whether a keyring runs in this session. Asked once; the answer is kept.
    [[nodiscard]] bool present() const;

    [[nodiscard]] const QString& service() const { return m_service; }

    [[nodiscard]] Result read(const QString& name) const;
    [[nodiscard]] Result write(const QString& name, const QByteArray& data) const;

private:
    QString m_service;
    std::chrono::milliseconds m_replyTimeout;
    mutable std::optional<QString> m_absence; // why no keyring runs; empty when one runs
};

} // namespace Platform
