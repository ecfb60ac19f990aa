// The fixed Czech texts of the runs (Windows-1250).
#pragma once

#include "platform/windows1250.h"

namespace Runs::Texts {

using Platform::windows1250;

// Each text converts its literal to Windows-1250 on every call. Paths, ids and numbers are
// appended as given, with no conversion.
inline QByteArray loggedIn()
{
    return windows1250("Přihlášení úspěšně provedeno.");
}
inline QByteArray notLoggedIn()
{
    return windows1250("Přihlášení neprovedeno.");
}
inline QByteArray checkingDirectory(const QByteArray& directory)
{
    return windows1250("Kontrola souborů v adresáři: ") + directory;
}
inline QByteArray checkFinished()
{
    return windows1250("Kontrola ukončena");
}
inline QByteArray sendingStarted()
{
    return windows1250("Odesílání zahájeno.");
}
inline QByteArray sendingFinished()
{
    return windows1250("Odesílání ukončeno.");
}
// The count follows the colon with no space, so 3 files ends in ":3)".
inline QByteArray sendingFinished(int files)
{
    return windows1250("Odesílání ukončeno. (Počet souborů:") + QByteArray::number(files) + ')';
}
inline QByteArray nothingToSend()
{
    return windows1250("Nebyla nalezena žádná data k odeslání.");
}
// The message and the path are split by two carriage returns, with no line feed.
inline QByteArray cannotDelete(const QByteArray& path)
{
    return windows1250("Nepodařilo se smazat soubor") + "\r\r" + path;
}
inline QByteArray changedWhileSent(const QByteArray& path)
{
    return windows1250("Soubor ") + path +
           windows1250(" se během odesílání změnil; zůstává a odejde při příštím odesílání.");
}
// `serverId` is what the server named the message that took the file.
inline QByteArray deletedAsSentBefore(const QByteArray& path, const QByteArray& serverId)
{
    return windows1250("Soubor ") + path + windows1250(" už byl odeslán (server zprávu přijal: ") +
           serverId + windows1250("), nyní byl smazán.");
}
// The message id is wrapped in angle brackets between two converted pieces.
inline QByteArray resendingUnanswered(const QByteArray& messageId)
{
    return windows1250("Server neodpověděl na odeslání zprávy <") + messageId +
           windows1250(">; její soubory se odesílají znovu jako tatáž zpráva.");
}
inline QByteArray receivingStarted()
{
    return windows1250("Příjem zahájen.");
}
inline QByteArray receivingFinished()
{
    return windows1250("Přijímání ukončeno.");
}
inline QByteArray receivingFinished(int files)
{
    return windows1250("Přijímání ukončeno. (Počet souborů:") + QByteArray::number(files) + ')';
}
inline QByteArray nothingDelivered()
{
    return windows1250("Nebyla doručena žádná data.");
}
// The count follows the colon and a space, so 4 gives ": 4" at the end.
inline QByteArray deliveredCount(int files)
{
    return windows1250("Počet nově doručených souborů: ") + QByteArray::number(files);
}
// The notification area's message about files that came while the window was away.
inline QByteArray filesArrived(int files)
{
    return windows1250("Přijato souborů: ") + QByteArray::number(files);
}
inline QByteArray notice()
{
    return windows1250("Oznámení.");
}
inline QByteArray warning()
{
    return windows1250("Upozornění.");
}
// This caption differs from warning() only by its missing final period.
inline QByteArray warningWithoutStop()
{
    return windows1250("Upozornění");
}
inline QByteArray sendFailed()
{
    return windows1250("Chyba při odesíláni dat. Za 1 minutu další pokus.");
}
inline QByteArray importFailed()
{
    return windows1250("Chyba při importu dat.");
}
inline QByteArray deleteReceivedQuestion()
{
    return windows1250("Odstranit stažené soubory?");
}
// The number sits between two converted pieces, so 5 gives the first piece, "5", then the second.
inline QByteArray deletedCount(int files)
{
    return windows1250("Byla smazáno ") + QByteArray::number(files) + windows1250(" souborů.");
}
// A run refused because another process of the program is running one.
inline QByteArray otherInstanceRunning()
{
    return windows1250("Jiná spuštěná instance programu právě odesílá nebo přijímá data.");
}

} // namespace Runs::Texts
