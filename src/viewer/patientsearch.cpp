#include "viewer/patientsearch.h"

#include "platform/windows1250.h"
#include "viewer/searchfold.h"

namespace Viewer {

std::vector<const TreeNode*> findPatients(const PatientTree& tree, QStringView piece)
{
    const QString wanted = foldForSearch(piece.toString());
    std::vector<const TreeNode*> found;
    for (const auto& patient : tree.patients()) {
        if (foldForSearch(Platform::fromWindows1250(patient->text())).contains(wanted))
            found.push_back(patient.get());
    }
    return found;
}

} // namespace Viewer
