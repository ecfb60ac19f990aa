#include "viewer/patientsearch.h"

#include "platform/windows1250.h"

namespace Viewer {

QString searchKey(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            key.append(c);
    }
    return key.toCaseFolded();
}

std::vector<const TreeNode*> findPatients(const PatientTree& tree, QStringView piece)
{
    const QString wanted = searchKey(piece);
    std::vector<const TreeNode*> found;
    for (const auto& patient : tree.patients()) {
        if (searchKey(Platform::fromWindows1250(patient->text())).contains(wanted))
            found.push_back(patient.get());
    }
    return found;
}

} // namespace Viewer
