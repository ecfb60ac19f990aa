// The fixed Czech texts that the mail transport reports (Windows-1250).
#pragma once

#include "windows1250.h"

namespace Mail::Texts {

inline QByteArray connectFailed()
{
    return Platform::windows1250("Chyba při připojení k serveru.");
}
inline QByteArray userFailed()
{
    return Platform::windows1250("Chyba při ověřovaní uživatele.");
}
inline QByteArray deleteFailed()
{
    return Platform::windows1250("Chyba při mazáni zprávy na serveru.");
}
// The error label adds that nothing was transferred.
inline QByteArray nothingTransferred(const QByteArray& text)
{
    return text + Platform::windows1250(" Nebyla přenesena žádná data.");
}
inline QByteArray workUnitCount(int count)
{
    return "Work Unit count: " + QByteArray::number(count);
}
inline QByteArray receivedMessages(int count)
{
    return Platform::windows1250("Počet přijatých zpráv: ") + QByteArray::number(count);
}
inline QByteArray renamed(const QByteArray& from, const QByteArray& to)
{
    return "Soubor " + from + Platform::windows1250(" přejmenován na ") + to;
}

} // namespace Mail::Texts
