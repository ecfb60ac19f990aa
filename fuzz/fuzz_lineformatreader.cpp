// The line-format reader on one ".11n" file, as the viewer loads it, each line converted
// from Windows-1250.
#include "viewerfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::readViewerFile(data, size, [](Viewer::TViewerReader& reader, const QString& path) {
        try {
            reader.ReadTextFile(path);
        } catch (const Viewer::InOutError&) {
            // A file that cannot be read is the reader's answer, not a finding.
        }
    });
    return 0;
}
