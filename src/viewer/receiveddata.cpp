#include "viewer/receiveddata.h"

#include "platform/windows1250.h"
#include "viewer/filesahead.h"
#include "viewer/viewerreader.h"

#include <QCollator>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace Viewer {

namespace {

// The extension from the last "." on equals `extension` (given in small letters), with the
// letters A to Z of the name taken as small ones.
bool hasExtension(QByteArrayView name, QByteArrayView extension)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot >= 0 && name.sliced(dot).compare(extension, Qt::CaseInsensitive) == 0;
}

// Whether the entry `name` of the open directory `dir` is a directory; a link counts as
// what it points to.
bool isDirectory(DIR* dir, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return false;
    struct stat info {};
    return ::fstatat(::dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

QByteArrayList listDirectoryFiles(const QByteArray& directory)
{
    // The system calls rather than QDirIterator: Qt passes over names that are not valid in
    // the locale's encoding, and a received file must never be missed.
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return {};
    struct Entry {
        QString key; // the name in capitals, unit by unit, as NTFS compares names
        QByteArray name;
    };
    std::vector<Entry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == ".." || isDirectory(dir, *entry))
            continue;
        QString key = QFile::decodeName(name.toByteArray());
        for (QChar& c : key)
            c = c.toUpper();
        entries.push_back({std::move(key), name.toByteArray()});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.name < b.name;
    });

    QByteArrayList names;
    names.reserve(qsizetype(entries.size()));
    for (Entry& entry : entries)
        names.append(std::move(entry.name));
    return names;
}

bool isXmlFileName(QByteArrayView name)
{
    return hasExtension(name, ".xml");
}

bool isTextFileName(QByteArrayView name)
{
    return hasExtension(name, ".11n");
}

void sortPatientNodes(PatientTree& tree, const QLocale& locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // One sort key per distinct text, made once: thousands of patients are compared many
    // times each.
    QHash<QByteArray, qsizetype> keyIndex;
    std::vector<QCollatorSortKey> keys;
    for (const auto& patient : tree.patients()) {
        const QByteArray& text = patient->text();
        if (keyIndex.contains(text))
            continue;
        keyIndex.insert(text, qsizetype(keys.size()));
        keys.push_back(collator.sortKey(Platform::fromWindows1250(text)));
    }
    tree.sortPatients([&](const QByteArray& a, const QByteArray& b) {
        return keys[std::size_t(keyIndex.value(a))].compare(keys[std::size_t(keyIndex.value(b))]) <
               0;
    });
}

void TViewerReader::ScanDirectory(const QString& directory, std::uint8_t codePage)
{
    FCodePage = codePage;
    const QByteArray encodedDirectory = QFile::encodeName(directory);
    const QByteArray prefix = encodedDirectory + '/';
    std::vector<FilesAhead::Entry> entries;
    for (const QByteArray& name : listDirectoryFiles(encodedDirectory)) {
        if (isXmlFileName(name))
            entries.push_back({prefix + name, FilesAhead::Kind::Dasta});
        else if (isTextFileName(name))
            entries.push_back({prefix + name, FilesAhead::Kind::LineFormat});
    }
    // Other threads read and parse the files ahead; they are applied here, in name order,
    // since the working fields carry over from one to the next.
    FilesAhead files(std::move(entries));
    while (const FilesAhead::File* file = files.next()) {
        if (file->kind == FilesAhead::Kind::Dasta)
            applyDastaSteps(file->dasta);
        else
            readTextFileAhead(file->lines, file->encodedName);
    }
}

void TViewerReader::LoadFiles(const QString& directory, std::uint8_t codePage)
{
    ScanDirectory(directory, codePage);
    sortPatientNodes(tree(), QLocale::system());
}

} // namespace Viewer
