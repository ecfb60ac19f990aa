// The received files a run is about to give their names in the import directory, noted
// before each is placed, so that a file a killed run placed but never recorded in the
// journal is known for what it is: that part of that message, not a file that merely has
// its name and content. Only a file an intent names is taken for saved; a laboratory that
// sends the same result again gets it again under "_1".
//
// One line per try, in the journal's line format (direction "in", the UIDL, the part, the
// size and SHA-256 of the content, the name about to be given), appended to placing.txt in
// the program directory. Written, not synced: a killed process's lines reach the disk all
// the same, and where a power cut takes them the file is merely saved again. The file is
// emptied once the server has committed the run's deletions, after which no message an
// intent names can come again.
#pragma once

#include "mail/journal.h"

#include <QString>
#include <vector>

namespace Mail {

inline constexpr char PlacementIntentsFileName[] = "placing.txt";

class PlacementIntents {
public:
    // `directory` ends with "/".
    explicit PlacementIntents(QString directory);

    // What runs that did not see their deletions committed were about to place.
    [[nodiscard]] std::vector<JournalEntry> read() const;
    // Throws MailError of kind FileUnwritable when the line cannot be written: a file
    // placed without its intent could be saved twice after a crash.
    void note(const JournalEntry& intent);
    // Once the server has committed the deletions of every message noted.
    void clear();

private:
    [[nodiscard]] QString file() const
    {
        return m_directory + QLatin1String(PlacementIntentsFileName);
    }

    QString m_directory;
};

} // namespace Mail
