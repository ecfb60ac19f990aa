// Saving received attachments into the import directory, which the practice software
// watches and empties.
//
// Promises: a file appears under its final name only when complete and on disk (written
// under a hidden temporary name, flushed, synced, then linked into place), and a file that
// is already there, or appears meanwhile, is never overwritten: the next free name with
// "_1", "_2", … appended is taken instead.
#pragma once

#include <QString>
#include <functional>

namespace Mail {

// The name with each of \ / : * ? " < > | replaced by "_", so it stays inside the directory.
[[nodiscard]] QString safeAttachmentName(QString name);

struct SavedAttachment {
    QString base;   // directory + name: the name the attachment brought
    QString target; // the name it was saved under: base, or base + "_k"
    [[nodiscard]] bool renamed() const { return base != target; }
};

// Saves the content that `write` puts into the file descriptor it gets. `directory` ends
// with "/". Throws MailError of kind File when the file cannot be written whole.
SavedAttachment saveAttachment(const QString& directory, const QString& name,
                               const std::function<bool(int fd)>& write);

// Removes the temporary files that a saving process left behind when it was killed. Only
// while no other process can be saving into `directory` (the caller holds the run lock).
void removeLeftoverTemporaryFiles(const QString& directory);

} // namespace Mail
