// One incoming run's use of RefetchGuard (refetchguard.h): whether the run guards at all,
// which parts of a message fetched again it leaves alone because a killed run saved them,
// and whether the message being stored has such files, whose names and journal lines must
// then be made durable before the message may go from the server.
#pragma once

#include "mail/journal.h"
#include "mail/placementintents.h"
#include "mail/receivedmessage.h"
#include "mail/refetchguard.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace Mail {

class RefetchCheck {
public:
    // Guards only where the server names its messages (UIDL) and they are deleted: a
    // message left on the server is meant to come again, and one without a name cannot be
    // recognised, so every fetch of it saves anew. Reads the journal's recent lines and
    // the intents killed runs noted only then.
    RefetchCheck(bool deleteOnServer, bool serverNamesMessages, const Journal& journal,
                 const PlacementIntents& intents, const QByteArray& account);

    // Whether this run guards: then it notes its intents, and clears them once the server
    // has committed its deletions.
    [[nodiscard]] bool guards() const { return m_guard.has_value(); }

    // A file an earlier run saved from the part, with the part's content.
    struct EarlierFile {
        QString path;
        bool recorded = false; // the journal has its line
        qint64 size = 0;
        QByteArray sha256;
    };
    // The file that already holds part `file` of message `uniqueId` with the content of
    // `part`, or none when the part must be saved. The content is hashed only where the
    // guard may know the part.
    [[nodiscard]] std::optional<EarlierFile> savedBefore(const QByteArray& uniqueId, int file,
                                                         const ReceivedMessage::Part& part);
    // A file the journal records from now on.
    void claim(const QString& path);

    // Called before each message is stored.
    void startMessage() { m_resumedSaving = false; }
    // Whether the message being stored has files a killed run saved.
    [[nodiscard]] bool resumedSaving() const { return m_resumedSaving; }

private:
    std::optional<RefetchGuard> m_guard;
    bool m_resumedSaving = false;
};

} // namespace Mail
