// The received files of a directory, as the viewer lists and orders them.
#pragma once

#include "viewer/patienttree.h"

#include <QByteArrayList>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace Viewer {

// The names of the entries of `directory` (given as the file system has it) that are not
// directories, hidden and system ones included, in name order: compared without regard to
// letter case, as NTFS keeps them. Names are the file system's bytes, whatever they are: a
// name that is not UTF-8 (Latin-2 from a Windows share or an old archive) is listed too.
// Empty when the directory cannot be listed.
[[nodiscard]] QByteArrayList listDirectoryFiles(const QByteArray& directory);

// True for a name whose extension (from its last ".") is ".xml" or ".11n" in any case of
// the letters A to Z.
[[nodiscard]] bool isXmlFileName(QByteArrayView name);
[[nodiscard]] bool isTextFileName(QByteArrayView name);

// Orders the patients by their texts, compared as Unicode by the collation of `locale`,
// case-sensitively; equal ones keep their order, and the levels below are not touched.
void sortPatientNodes(PatientTree& tree, const QLocale& locale);

} // namespace Viewer
