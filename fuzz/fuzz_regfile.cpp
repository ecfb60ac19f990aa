// The registry file format on one file: what parses is written back, and what is written
// must parse to the same keys and values, as the store relies on when it saves a setting.
#include "costbound.h"
#include "platform/regfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::CostBound bound(size);
    const Platform::RegParseResult parsed = Platform::parseRegFile(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!parsed.file)
        return 0;
    const QByteArray written = Platform::serializeRegFile(*parsed.file);
    const Platform::RegParseResult again = Platform::parseRegFile(written);
    if (!again.file || !(*again.file == *parsed.file)) {
        std::fprintf(stderr, "==round trip== the written file does not read back the same%s%s\n",
                     again.file ? "" : ": ", again.file ? "" : qPrintable(again.error.reason));
        std::abort();
    }
    return 0;
}
