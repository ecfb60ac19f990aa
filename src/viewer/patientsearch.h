// Finding patients of the tree by a piece of their name or birth number, as a user types it.
#pragma once

#include "viewer/patienttree.h"

#include <QString>
#include <vector>

namespace Viewer {

// `text` without diacritics (the marks of its canonical decomposition dropped) and case-folded:
// "Dvořák" and "DVORAK" give the same.
[[nodiscard]] QString searchKey(QStringView text);

// The patients, in tree order, whose text (surname, first name, title, birth number)
// contains `piece`, compared by searchKey. An empty piece matches every patient.
[[nodiscard]] std::vector<const TreeNode*> findPatients(const PatientTree& tree, QStringView piece);

} // namespace Viewer
