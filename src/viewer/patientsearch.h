// Finding patients of the tree by a piece of their name or birth number, as a user types it.
#pragma once

#include "viewer/patienttree.h"

#include <QString>
#include <vector>

namespace Viewer {

// The patients, in tree order, whose text (surname, first name, title, birth number)
// contains `piece`, compared as folded for search (viewer/searchfold.h), as the
// window's filter field compares them. An empty piece matches every patient.
[[nodiscard]] std::vector<const TreeNode*> findPatients(const PatientTree& tree, QStringView piece);

} // namespace Viewer
