// The DASTA reader on one file, as the viewer loads it.
#include "viewerfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::readViewerFile(data, size, [](Viewer::TViewerReader& reader, const QString& path) {
        reader.ReadXmlFile(path);
    });
    return 0;
}
