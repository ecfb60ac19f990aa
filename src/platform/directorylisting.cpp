#include "platform/directorylisting.h"

#include <QDir>

namespace Platform {

QStringList listDirectory(const QString& directory, EntryKinds kinds)
{
    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
    if (kinds == EntryKinds::FilesAndDirectories)
        filters |= QDir::Dirs;
    // Without QDir::Hidden dot-names are left out; without QDir::System sockets, FIFOs and
    // devices are. NTFS lists by the upper-case form of the names.
    return QDir(directory).entryList(filters, QDir::Name | QDir::IgnoreCase);
}

} // namespace Platform
