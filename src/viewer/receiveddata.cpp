#include "receiveddata.h"

#include "viewerreader.h"
#include "windows1250.h"

#include <QCollator>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <vector>

namespace Viewer {

namespace {

// The extension from the last "." on equals `extension` (given in small letters), with the
// letters A to Z of the name taken as small ones.
bool hasExtension(const QString& name, QLatin1StringView extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.size() - dot != extension.size())
        return false;
    for (qsizetype i = 0; i < extension.size(); ++i) {
        char16_t c = name.at(dot + i).unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(extension.at(i).unicode()))
            return false;
    }
    return true;
}

} // namespace

QStringList listDirectoryFiles(const QString& directory)
{
    struct Entry {
        QString key; // the name in capitals, unit by unit, as NTFS compares names
        QString name;
    };
    std::vector<Entry> entries;
    QDirIterator it(directory + QLatin1Char('/'),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir())
            continue;
        QString key = info.fileName();
        for (QChar& c : key)
            c = c.toUpper();
        entries.push_back({std::move(key), info.fileName()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.name < b.name;
    });

    QStringList names;
    names.reserve(qsizetype(entries.size()));
    for (Entry& entry : entries)
        names.append(std::move(entry.name));
    return names;
}

bool isXmlFileName(const QString& name)
{
    return hasExtension(name, QLatin1StringView(".xml"));
}

bool isTextFileName(const QString& name)
{
    return hasExtension(name, QLatin1StringView(".11n"));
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
    const QString prefix = directory + QLatin1Char('/');
    for (const QString& name : listDirectoryFiles(directory)) {
        if (isXmlFileName(name))
            ReadXmlFile(prefix + name);
        else if (isTextFileName(name))
            ReadTextFile(prefix + name);
    }
}

void TViewerReader::LoadFiles(const QString& directory, std::uint8_t codePage)
{
    ScanDirectory(directory, codePage);
    sortPatientNodes(tree(), QLocale::system());
}

} // namespace Viewer
