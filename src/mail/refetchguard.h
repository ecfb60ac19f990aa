// What keeps a message that comes again after a killed run from giving a file twice.
//
// A run killed after saving a message's files but before the server committed its
// deletion (at QUIT) leaves the message in the mailbox, and the next run fetches it again.
// Where the server names its messages (UIDL), a part is not saved again when
// - the journal records it as saved from that message with the same content, or
// - a killed run noted the intent to place it (placementintents.h) and the file it was
//   about to name is there, with that content, and no journal line claims it: the run died
//   between placing the file and recording it.
// Content is always compared, not only the id: a server that gave a new message an old id
// must not have it dropped. Nothing else counts: a file that merely has a part's name and
// content (the same result sent again, in this run or years later) is saved anew.
#pragma once

#include "mail/journal.h"

#include <QHash>
#include <QSet>
#include <optional>
#include <vector>

namespace Mail {

class RefetchGuard {
public:
    RefetchGuard(const JournalContents& recent, const std::vector<JournalEntry>& intents,
                 const QByteArray& account);

    // Whether part `part` of message `uid` may already be in the import directory, so that
    // its content is worth hashing before it is saved.
    [[nodiscard]] bool mayHaveSaved(const QByteArray& uid, int part) const;
    // The file that already holds part `part` of message `uid` with this content, and
    // whether the journal records it; none when the part must be saved.
    struct Saved {
        QString path;
        bool recorded = false;
    };
    [[nodiscard]] std::optional<Saved> saved(const QByteArray& uid, int part, qint64 size,
                                             const QByteArray& sha256) const;
    // A file recorded in the journal from now on.
    void claim(const QString& path) { m_claimed.insert(path); }

private:
    using PartKey = std::pair<QByteArray, int>; // UIDL, part

    QByteArray m_account;
    QHash<PartKey, JournalEntry> m_recorded;     // the newest line of each part
    QMultiHash<PartKey, JournalEntry> m_intents; // of this account
    QSet<QString> m_claimed;                     // paths the journal records
};

} // namespace Mail
