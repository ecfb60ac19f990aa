// The shape check on one message as the POP3 session passes it on: line by line, a long
// line in pieces.
#include "costbound.h"
#include "mail/messageshape.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::CostBound bound(size);
    (void)Mail::shapeOf(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
