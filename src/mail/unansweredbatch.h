// A message whose end the server got but whose answer never came back: a run killed, or the
// connection lost, between the final "." and the server's reply. The server may have taken
// it or not, and SMTP gives no way to ask. Its files stay, and the next run sends them again
// as the very same message, under the same Message-ID, so that a server that drops a
// Message-ID it has seen keeps one message, and a server that never got it gets it now.
//
// sending.txt in the program directory (mode 0600): the Message-ID on its first line, then
// one journal line per file (path, identity, size, SHA-256 as sent). Written whole and
// synced (a new file renamed into place) just before the final "."; removed once the
// server has answered.
#pragma once

#include "mail/journal.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace Mail {

inline constexpr char UnansweredBatchFileName[] = "sending.txt";

class UnansweredBatch {
public:
    struct Batch {
        QByteArray messageId;
        std::vector<JournalEntry> files; // in the message's order
    };

    // `directory` ends with "/".
    explicit UnansweredBatch(QString directory) : m_directory(std::move(directory)) {}

    [[nodiscard]] std::optional<Batch> read() const;
    // Throws MailError of kind FileUnwritable when it cannot be written.
    void note(const Batch& batch);
    void clear();

private:
    [[nodiscard]] QString file() const
    {
        return m_directory + QLatin1String(UnansweredBatchFileName);
    }

    QString m_directory;
};

} // namespace Mail
