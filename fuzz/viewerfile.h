// One fuzz input read as a received file by a fresh TViewerReader into a fresh patient
// tree, as the viewer reads a file of the import directory.
#pragma once

#include "costbound.h"
#include "inputfile.h"
#include "viewer/patienttree.h"
#include "viewer/viewerreader.h"

#include <cstddef>
#include <cstdint>

namespace Fuzz {

// `read(reader, path)` reads the file at `path`.
template <typename Read>
void readViewerFile(const std::uint8_t* data, std::size_t size, const Read& read)
{
    static InputFile file;
    file.write(data, size);
    const CostBound bound(size);
    Viewer::PatientTree tree;
    Viewer::TViewerReader reader(tree);
    read(reader, file.path());
}

} // namespace Fuzz
