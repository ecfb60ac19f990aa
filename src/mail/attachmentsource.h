// One attached file read while its message is sent, and turned into base64 lines on the way.
//
// The file is opened when the source is made, so that a file that is gone or unreadable
// fails before anything of the message reaches the server; its content is read piece by
// piece only while the message goes out, so neither the file nor its encoding is ever held
// whole. Every byte of the file passes through readPiece(), and nowhere else.
#pragma once

#include "mail/base64lines.h"
#include "mail/fileidentity.h"
#include "mail/sha256.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace Mail {

// One attached file as it went into the message: its size and SHA-256 (lower-case
// hexadecimal), taken while the bytes passed, so they are those of what was sent, and its
// identity, the same from its opening to its last byte.
struct ComposedFile {
    qint64 size = 0;
    QByteArray sha256;
    FileIdentity identity{};
    // Whether the identity alone tells the file sent from one written since.
    bool identityConclusive = false;
};

class AttachmentSource {
public:
    // Throws MailError of kind FileUnreadable when the file cannot be opened.
    explicit AttachmentSource(const QString& path);
    ~AttachmentSource();
    AttachmentSource(const AttachmentSource&) = delete;
    AttachmentSource& operator=(const AttachmentSource&) = delete;

    // The bytes of a file read at a time: about 230 KiB, whole base64 lines, so that a
    // piece fills a few full TLS records and a large file costs few system calls.
    static constexpr qsizetype pieceBytes = base64LineBytes * 4096;

    // Appends the base64 lines (76 characters and CR LF each, as MIME writes them) of the
    // next piece of the file to `out`, read into `piece` (room for pieceBytes, which the
    // files of a message share: they are encoded one after another, and nothing of a piece
    // is needed after the call); false once the whole file was encoded. Throws
    // MailError of kind FileUnreadable when the file cannot be read, when it ends before
    // or goes on past the size it had when it was opened, or when it was written while it
    // was read: a file changed while it is sent must not go out, nor be deleted as sent.
    [[nodiscard]] bool encodeNextPiece(QByteArray& out, char* piece);
    // What was encoded; complete once encodeNextPiece() gave false.
    [[nodiscard]] ComposedFile composed() const
    {
        return {m_read, m_sha256, m_identity, m_identityConclusive};
    }

private:
    // Reads at most `length` bytes of the file into `buffer`; 0 at its end.
    qint64 readPiece(char* buffer, qint64 length);

    QString m_path;
    int m_fd = -1;
    FileIdentity m_identity; // when it was opened
    bool m_identityConclusive = false;
    qint64 m_size = 0; // when it was opened
    qint64 m_read = 0; // bytes read so far
    // The last bytes read, less than a line, which go first into the next piece.
    std::array<char, base64LineBytes> m_carry{};
    qsizetype m_carried = 0;
    bool m_finished = false;
    Sha256 m_digest;
    QByteArray m_sha256; // set when the whole file was read
};

} // namespace Mail
