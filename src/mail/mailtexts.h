// The fixed Czech texts that the mail transport reports (Windows-1250).
#pragma once

#include "mail/mailerror.h"
#include "mail/mailreporting.h"
#include "mail/receivedmessage.h"
#include "platform/windows1250.h"

#include <QDateTime>
#include <exception>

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
// The line given right after a failure's fixed text: what went wrong in our words (with the
// path and the system's reason of a file step, or the certificate's finding), then the
// server's reply when there is one. Control characters are replaced and the line is
// bounded, since the server chooses most of it.
inline QByteArray reasonLine(const QByteArray& what, const QByteArray& serverReply = {})
{
    QByteArray line = Platform::windows1250("Důvod: ") + what;
    if (!serverReply.isEmpty())
        line += Platform::windows1250("; odpověď serveru: ") + serverReply;
    return boundedMemoLine(sanitizedServerText(line));
}
inline QByteArray reasonLine(const std::exception& failure)
{
    const auto* mailError = dynamic_cast<const MailError*>(&failure);
    return reasonLine(Platform::toWindows1250(QString::fromUtf8(failure.what())),
                      mailError ? mailError->serverReply() : QByteArray());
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

// A message left in the mailbox, and why (a reason below).
inline QByteArray messageKept(int number, const QByteArray& reason)
{
    return Platform::windows1250("Zpráva ") + QByteArray::number(number) +
           Platform::windows1250(" zůstává na serveru: ") + reason + '.';
}
inline QByteArray reason(MessageFault fault)
{
    switch (fault) {
    case MessageFault::NestedTooDeep:
        return Platform::windows1250("její části jsou vnořeny příliš hluboko");
    case MessageFault::MultipartWithoutEnds:
        return Platform::windows1250("její části nelze oddělit, chybí jejich hranice");
    case MessageFault::PartWithoutHeaders:
        return Platform::windows1250("obsahuje část bez záhlaví i obsahu");
    case MessageFault::HeadersTooLarge:
        return Platform::windows1250("její záhlaví jsou příliš velká");
    case MessageFault::TextOutsidePartsTooLarge:
        return Platform::windows1250("text mimo její části je příliš velký");
    case MessageFault::NotAMessage:
        return Platform::windows1250("nelze v ní najít záhlaví");
    case MessageFault::None:
        break;
    }
    return {};
}
inline QByteArray listedTooLarge(qint64 size, qint64 limit)
{
    return Platform::windows1250("je příliš velká (") + QByteArray::number(size) +
           Platform::windows1250(" bajtů, přijímá se nejvýše ") + QByteArray::number(limit) +
           Platform::windows1250(" bajtů)");
}
// `name` is the file's name as the message brings it.
inline QByteArray fileRefused(const QByteArray& name)
{
    return Platform::windows1250("soubor ") + name +
           Platform::windows1250(" nelze uložit, systém souborů odmítá jeho jméno");
}
inline QByteArray tooLarge(qint64 limit)
{
    return Platform::windows1250("je větší než ") + QByteArray::number(limit) +
           Platform::windows1250(" bajtů, spojení bylo přerušeno");
}

// A delivery report about a sent batch. `sent` is when the batch left (invalid: unknown),
// shown in local time; what the report itself brings is sanitised and bounded.
inline QByteArray batch(const QDateTime& sent)
{
    if (!sent.isValid())
        return Platform::windows1250("Odeslaná dávka");
    return Platform::windows1250("Dávka odeslaná ") +
           sent.toLocalTime().toString(QStringLiteral("d. M. yyyy 'v' H:mm")).toLatin1();
}
inline QByteArray batchReturned(const QDateTime& sent)
{
    return batch(sent) + Platform::windows1250(" se vrátila nedoručená.");
}
inline QByteArray batchDelayed(const QDateTime& sent)
{
    return batch(sent) +
           Platform::windows1250(" zatím nebyla doručena; server se ji ještě pokusí doručit.");
}
inline QByteArray batchDelivered(const QDateTime& sent)
{
    return batch(sent) + Platform::windows1250(" byla podle zprávy serveru doručena.");
}
inline QByteArray batchReportUnclear(const QDateTime& sent)
{
    return batch(sent) + Platform::windows1250(": zpráva serveru o doručení neuvádí výsledek.");
}
// Why one recipient did not get it: the report's status and the server's diagnostic text.
inline QByteArray recipientReason(const QByteArray& address, const QByteArray& status,
                                  const QByteArray& diagnostic)
{
    const QString what =
        QStringLiteral("adresát %1, stav %2")
            .arg(QString::fromUtf8(address),
                 status.isEmpty() ? QStringLiteral("neuveden") : QString::fromUtf8(status));
    return reasonLine(Platform::toWindows1250(what),
                      Platform::toWindows1250(QString::fromUtf8(diagnostic)));
}
inline QByteArray notSentAgain()
{
    return Platform::windows1250(
        "Data nebudou odeslána znovu sama; po odstranění příčiny je odešlete znovu.");
}
inline QByteArray reportKept(const QByteArray& path)
{
    return Platform::windows1250("Zpráva o doručení je uložena v ") + path + '.';
}
inline QByteArray returnedFilesMarked(int count)
{
    return Platform::windows1250("Souborů dávky označených v deníku jako vrácené: ") +
           QByteArray::number(count);
}
// No sent file of the journal matches the report's queue ids (empty: it names none).
inline QByteArray returnedBatchUnknown(const QByteArray& queueId)
{
    if (queueId.isEmpty())
        return Platform::windows1250(
            "Zpráva o doručení neuvádí číslo zprávy; vrácené soubory nelze v deníku určit.");
    return boundedMemoLine(
        sanitizedServerText(Platform::windows1250("Deník nezná odeslanou dávku s číslem zprávy ") +
                            queueId + Platform::windows1250("; vrácené soubory nelze určit.")));
}

} // namespace Mail::Texts
