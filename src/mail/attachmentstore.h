// Saving received attachments into the import directory, which the practice software
// watches and empties.
//
// A file is written whole under a hidden temporary name in the import directory itself
// (so on the same file system), flushed and synced, and only then given its final name.
// A file that is already there is never overwritten: the next free name with "_1", "_2",
// … appended is taken instead. How the final name is given depends on what the file
// system offers; the strongest primitive that works is used:
//
// - HardLink (ext4, xfs, btrfs, tmpfs, NFS and most Unix file systems): link() never
//   replaces a name, so nothing is overwritten and the name only ever shows the whole file.
// - RenameNoReplace (no hard links, but renameat2 with RENAME_NOREPLACE: the kernel's vfat,
//   exfat and ntfs3 drivers): the same guarantees.
// - ReserveThenRename (neither: FUSE mounts of FAT or exFAT, SMB shares, other FUSE file
//   systems): the name is claimed by an exclusive create and the complete file renamed
//   onto the claim. A file that was there before is never replaced and the content is
//   never seen in part; but for the instant between the claim and the rename an empty file
//   stands under the name (a power cut just then leaves it empty, and the message, not yet
//   deleted on the server, comes again under "_k"), and a file that another program put
//   under that very name in that instant, after deleting the empty one, would be replaced.
//
// The placement is found per file: a primitive the file system refuses (EPERM, ENOSYS,
// EOPNOTSUPP, EINVAL for an unknown rename flag) is stepped down from.
//
// A name longer than the file system allows (in bytes, as the file system stores it, with
// "_k" included) is shortened: its extension and the "_k" are kept, the rest is cut by
// whole characters. A name the file system refuses (EINVAL, EILSEQ, EPERM: a FAT or SMB
// import directory and a trailing dot, a device name such as CON, a letter its character
// set lacks) is tried once more in the form Windows file systems take (windowsSafeName);
// names the file system takes stay exactly as they came.
#pragma once

#include "mail/mailerror.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace Mail {

// The name made safe to save and to see: each of \ / : * ? " < > | and every control
// character becomes "_", so it stays inside the directory and in one line of the run log;
// a leading "." becomes "_", so the file is not hidden from the practice software, from
// "Odstranit stažené soubory" and from the clean-up of temporary files.
[[nodiscard]] QString safeAttachmentName(QString name);

// `name` + `suffix`, shortened when longer than `maxBytes` in the file system's encoding:
// the stem before the extension loses characters from its end. An extension that would
// take more than half the room counts as part of the stem.
[[nodiscard]] QString fittedName(const QString& name, const QString& suffix, int maxBytes);

// The name as Windows file systems take it: trailing dots and spaces become "_", a device
// name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension) gets "_"
// after it, and with `asciiOnly` every letter outside ASCII becomes "_" as well. (The
// characters Windows forbids anywhere are gone already: safeAttachmentName.)
[[nodiscard]] QString windowsSafeName(const QString& name, bool asciiOnly);

// The file system refused the name, also in its Windows form: only this file cannot be
// saved, the directory itself takes others.
class NameRefused : public MailError {
public:
    NameRefused(const QString& path, int error);
    [[nodiscard]] int error() const { return m_error; }

private:
    int m_error;
};

enum class Placement { HardLink, RenameNoReplace, ReserveThenRename };

struct SavedAttachment {
    QString base;   // directory + name: the name the attachment brought
    QString target; // the name it was saved under: base, or base shortened, + "_k"
    Placement placement = Placement::HardLink;
    qint64 size = 0;
    QByteArray sha256; // of the content written, lower-case hexadecimal
    [[nodiscard]] bool renamed() const { return base != target; }
};

// Takes a file's content piece by piece; false when it cannot be taken.
using ContentSink = std::function<bool(const char* data, std::size_t length)>;
// Hands a file's content to the sink; false when the sink failed or the content could not
// be read whole.
using ContentWriter = std::function<bool(const ContentSink& sink)>;

// Called with the complete, synced file's size, digest and the name it is about to be
// given (target), before each try to give it that name: what a caller records here lets a
// later run recognise the file should this process die before it learns the outcome.
using PlacingHook = std::function<void(const SavedAttachment& saved)>;

// Saves the content that `write` hands over, hashing it on its way to the disk, and syncs
// the directory once the file has its name. `directory` ends with "/". `strongest` is
// where the search for a working placement starts (the callers leave it; tests start
// lower to exercise the weaker ones on any file system). Throws NameRefused when the file
// system refuses the name in both its forms, and MailError of kind FileUnwritable when
// the file cannot be written whole.
// OwnerOnly files are readable by their owner alone; the others get the mode a file the
// practice's own programs create would get.
enum class Readers { Everyone, OwnerOnly };
SavedAttachment saveAttachment(const QString& directory, const QString& name,
                               const ContentWriter& write,
                               Placement strongest = Placement::HardLink,
                               const PlacingHook& placing = {},
                               Readers readers = Readers::Everyone);

// The two halves of saveAttachment, for a caller that syncs the contents of several files
// at once: the content written and hashed under a temporary name, not yet synced...
struct WrittenFile {
    std::unique_ptr<QTemporaryFile> file;
    qint64 size = 0;
    QByteArray sha256;
};
// `name` only tells a failure's message which file it was.
[[nodiscard]] WrittenFile writeTemporaryFile(const QString& directory, const QString& name,
                                             const ContentWriter& write,
                                             Readers readers = Readers::Everyone);
// ...each file's content synced, several at a time, since a file system commits syncs that
// wait together in one go (throws MailError of kind FileUnwritable when one fails)...
void syncWrittenFiles(const std::vector<WrittenFile*>& files);
// ...and the synced file given its name, as saveAttachment gives it; with NameSync::ByCaller
// the directory's sync is left to a caller that syncs once for several files (until then a
// power cut may take the name, never the content under it).
enum class NameSync { Now, ByCaller };
SavedAttachment placeWrittenFile(WrittenFile& written, const QString& directory,
                                 const QString& name, Placement strongest = Placement::HardLink,
                                 const PlacingHook& placing = {},
                                 NameSync nameSync = NameSync::Now);

// The template for a QTemporaryFile of a run in `directory`: hidden, and removed by
// removeLeftoverTemporaryFiles when a killed run left it.
[[nodiscard]] QString temporaryFileTemplate(const QString& directory);

// Removes the temporary files that a saving process left behind when it was killed. Only
// while no other process can be saving into `directory` (the caller holds the run lock).
void removeLeftoverTemporaryFiles(const QString& directory);

} // namespace Mail
