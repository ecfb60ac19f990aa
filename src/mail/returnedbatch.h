// Returned batches: a delivery report about a message this program sent is kept whole in
// a folder of its own in the program directory, never among the received files, and the
// journal marks the files its message carried as returned. Nothing is sent again by
// itself: the practice decides that.
#pragma once

#include "mail/deliveryreport.h"
#include "mail/journal.h"

#include <QString>
#include <vector>

namespace Mail {

// The folder of kept delivery reports, in the program directory.
inline constexpr char ReturnedFolderName[] = "vracene";

// Keeps the message in the file `fd` (read from its start; the descriptor stays the
// caller's) in `programDirectory` + ReturnedFolderName under `name`, or name_1, name_2, …:
// a file that is there is never replaced. It is written under a temporary name, synced,
// linked into place and the folder synced (the program directory too when the folder was
// made), so it is on disk when this returns. The folder is its owner's alone (0700), and so
// is the file (0600): a report brings back the names and contents of patients' files.
// Returns the file's path. Throws MailError of kind FileUnwritable.
QString keepReturnedMessage(const QString& programDirectory, const QString& name, int fd);

// The name under which a report that arrived at `now` is kept: the UTC time, and the
// returned message's first queue id when the report gives one.
[[nodiscard]] QString returnedMessageName(const DeliveryReport& report, const QDateTime& now);

// Lines that mark as returned the files that `account` sent in the message that the server
// named by one of `queueIds`: copies of their "out" lines at `now`. A file that the journal
// already marks returned (the same report fetched a second time) gets none.
[[nodiscard]] std::vector<JournalEntry> returnedEntries(const JournalContents& journal,
                                                        const QByteArray& account,
                                                        const QByteArrayList& queueIds,
                                                        const QDateTime& now);

} // namespace Mail
