#include "viewer/codetables.h"

#include "platform/windows1250.h"
#include "viewer/textops.h"

namespace Viewer {

QByteArray MaterialName(QByteArrayView code)
{
    static const QByteArray urine = Platform::windows1250("Moč");
    static const QByteArray serum = Platform::windows1250("Sérum");
    static const QByteArray blood = Platform::windows1250("Krev");
    if (code == "U")
        return urine;
    if (code == "S")
        return serum;
    // "B" itself and blood codes with a qualifier in brackets, such as "B(arterial)".
    if (FieldAt(code, '(', 1) == "B")
        return blood;
    return {};
}

} // namespace Viewer
