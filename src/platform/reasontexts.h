// The program's own reasons for a failure, in Czech: the sentence given after "Důvod: " in
// the memo, the run log, message boxes and lumomail-cli's output. One table, so that every
// reason is worded in one place. What comes from outside stays as it comes after the
// sentence: the system's or OpenSSL's error text after "chyba systému: ", paths as they are.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

namespace Platform {

enum class Reason {
    // The connection
    NoHostName,
    NoPort,        // %1 host
    ResolveFailed, // %1 host, %2 system
    NoAddress,
    ConnectFailed,                 // %1 peer, %2 system
    TlsSetupFailed,                // %1 OpenSSL
    TrustedCertificatesUnreadable, // %1 file, %2 OpenSSL
    CertificateRejected,           // %1 peer, %2 OpenSSL, %3 finding
    CertificateFinding,            // %1 expected name
    CertificateIssued,             // %1 subject, %2 issuer, %3 from, %4 until
    CertificateMissing,
    HandshakeNoAnswer,             // %1 peer
    HandshakeClosed,               // %1 peer
    HandshakeFailed,               // %1 peer, %2 system
    WaitFailed,                    // %1 peer, %2 system
    ConnectionClosed,              // %1 peer
    ConnectionClosedWithoutNotify, // %1 peer
    ConnectionDropped,             // %1 peer, %2 system
    ReceiveFailed,                 // %1 peer, %2 system
    SendFailed,                    // %1 peer, %2 system
    ReceiveTimeout,                // %1 peer, %2 seconds
    SendTimeout,                   // %1 peer, %2 seconds
    NotConnected,
    // The server's replies
    ReplyNotPop3,
    ReplyNotSmtp,
    ReplyCodeChanged,
    ReplyTooManyLines,
    ReplyLineTooLong, // %1 bytes
    CapabilitiesWithoutEnd,
    StatWithoutCount,
    ListingTooLong, // %1 command
    MessageTooLarge,
    RefusedConnection,
    RefusedUserName,
    RefusedLogin,
    RefusedSender,
    RefusedRecipient,
    RefusedMessage,
    RefusedHelo,
    RefusedAuthLogin,
    RefusedReset,
    RefusedQuit,
    RefusedStat,
    RefusedDelete,
    RefusedRetrievals, // %1 count
    ComposeFailed,
    // Files
    AttachmentUnreadable, // %1 path, %2 system
    AttachmentGrew,       // %1 path
    AttachmentShrank,     // %1 path, %2 bytes read, %3 bytes it had
    AttachmentRewritten,  // %1 path
    ReceivedMessageUnstorable,
    ReceivedMessageUnwritable, // %1 system
    ReceivedMessageUnreadable,
    FileNotCreated,         // %1 directory, %2 system
    ReceivedFileUnwritable, // %1 path, %2 system
    ReceivedFileUnsaved,    // %1 path, %2 system
    NameRefused,            // %1 path, %2 system
    FolderNotCreated,       // %1 path, %2 system
    FileUnwritable,         // %1 path, %2 system
    JournalUnwritable,      // %1 path, %2 system
    TrafficLogUnopenable,   // %1 path, %2 system
    HashFailed,
    // The password's key
    KeyDirectoryNotCreated, // %1 key file
    KeyFileUnwritable,      // %1 key file, %2 system
    KeyFileNotAKey,         // %1 key file
    KeyLockUnavailable,     // %1 lock file
    NoRandomNumbers,
    CipherFailed,
    KeyringKeyUnusable, // %1 why
    KeyringLocked,
    KeyringNoAnswer, // %1 seconds
    KeyringFailed,   // %1 system
    KeyringKeyVanished,
    KeyringEntryNotAKey, // %1 entry
    NoApplicationObject,
    NoSessionBus, // %1 system
    NoKeyringService,
    KeyringInPasswordReason, // %1 why
    NoKeyOpensPassword,
    KeyringUnattended,
    Unknown,
};
inline constexpr Reason lastReason = Reason::Unknown;

// The sentence as written (Unicode), with its places %1, %2 … for what the reason names.
[[nodiscard]] QString reasonSentence(Reason reason);
// The sentence in Windows-1250, like the program's other texts.
[[nodiscard]] QByteArray reasonText(Reason reason);

// The sentence with its places filled, as UTF-8 for an exception's what().
template <typename... Args> [[nodiscard]] std::string reason(Reason which, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0)
        return reasonSentence(which).toStdString();
    else
        return reasonSentence(which).arg(args...).toStdString();
}

} // namespace Platform
