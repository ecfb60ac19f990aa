// Delivery reports as mail servers write them, for the tests of their reader and of what a
// run does with them: Postfix's bounce (the returned message whole) and a remote server's
// (the returned headers only).
#pragma once

#include <QByteArray>
#include <vector>

namespace MailTest {

// When the returned message was sent: 07:30 UTC.
inline const QByteArray sentDate = "Mon, 4 May 2026 09:30:00 +0200";
inline const QByteArray sentMessageId = "<20260504073000.4Xb3kL1zq9z7@localhost>";

struct ReportedRecipient {
    QByteArray address;
    QByteArray action;
    QByteArray status;
    QByteArray diagnostic; // the whole field value, with its type
};

// A multipart/report of `reportType` with a text, the status part (the per-message fields,
// then one group per recipient) and `lastPart` (a complete part, or nothing).
inline QByteArray reportMessage(const QByteArray& reportType, const QByteArray& messageFields,
                                const std::vector<ReportedRecipient>& recipients,
                                const QByteArray& lastPart)
{
    QByteArray status = messageFields;
    for (const ReportedRecipient& r : recipients) {
        status += "\r\nFinal-Recipient: rfc822; " + r.address + "\r\nOriginal-Recipient: rfc822;" +
                  r.address + "\r\nAction: " + r.action + "\r\nStatus: " + r.status +
                  "\r\nDiagnostic-Code: " + r.diagnostic + "\r\n";
    }
    QByteArray message =
        "Return-Path: <>\r\nDate: Mon, 4 May 2026 09:31:02 +0200\r\n"
        "From: MAILER-DAEMON@lumo.example (Mail Delivery System)\r\n"
        "Subject: Undelivered Mail Returned to Sender\r\nTo: lekar@lumo.example\r\n"
        "Auto-Submitted: auto-replied\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/report; report-type=" +
        reportType +
        ";\r\n\tboundary=\"B.1746343862/localhost\"\r\n\r\n"
        "This is a MIME-encapsulated message.\r\n\r\n"
        "--B.1746343862/localhost\r\nContent-Description: Notification\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
        "I'm sorry to have to inform you that your message could not\r\n"
        "be delivered to one or more recipients.\r\n\r\n"
        "--B.1746343862/localhost\r\nContent-Description: Delivery report\r\n"
        "Content-Type: message/delivery-status\r\n\r\n" +
        status + "\r\n";
    if (!lastPart.isEmpty())
        message += "--B.1746343862/localhost\r\n" + lastPart + "\r\n";
    return message + "--B.1746343862/localhost--\r\n";
}

// The headers of the batch as the accepting server passed them on.
inline QByteArray sentHeaders(const QByteArray& queueId)
{
    return "Return-Path: <lekar@lumo.example>\r\n"
           "Received: from pc (localhost [127.0.0.1])\r\n"
           "\tby localhost (Postfix) with ESMTPSA id " +
           queueId + "\r\n\tfor <data@lumo.example>; " + sentDate +
           "\r\nFrom: Lekar <lekar@lumo.example>\r\nTo: Lumo data <data@lumo.example>\r\n"
           "Subject: Odeslani dat do Lumo\r\nMessage-Id: " +
           sentMessageId + "\r\nDate: " + sentDate + "\r\nMIME-Version: 1.0\r\n";
}

// The batch returned whole: its file would be taken for a received one.
inline QByteArray returnedMessagePart(const QByteArray& queueId)
{
    return "Content-Description: Undelivered Message\r\nContent-Type: message/rfc822\r\n\r\n" +
           sentHeaders(queueId) +
           "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
           "--XX\r\nContent-Type: application/xml\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"a.xml\"\r\n\r\nPGRhdGEvPg==\r\n"
           "--XX--\r\n";
}

// Only the headers, as a remote server returns them, below its own Received line.
inline QByteArray returnedHeadersPart(const QByteArray& remoteId, const QByteArray& queueId)
{
    return "Content-Type: text/rfc822-headers\r\n\r\n"
           "Received: from localhost (mail.lumo.example [192.0.2.1])\r\n"
           "\tby mx.nemocnice.example with ESMTPS id " +
           remoteId + "\r\n\tfor <data@nemocnice.example>; " + sentDate + "\r\n" +
           sentHeaders(queueId);
}

inline QByteArray postfixFields(const QByteArray& queueId)
{
    return "Reporting-MTA: dns; localhost\r\nX-Postfix-Queue-ID: " + queueId +
           "\r\nX-Postfix-Sender: rfc822; lekar@lumo.example\r\nArrival-Date: " + sentDate + "\r\n";
}

// Postfix's bounce of the batch it accepted as `queueId`.
inline QByteArray postfixBounce(const QByteArray& queueId,
                                const std::vector<ReportedRecipient>& recipients)
{
    return reportMessage("delivery-status", postfixFields(queueId), recipients,
                         returnedMessagePart(queueId));
}

inline const ReportedRecipient goneRecipient{"data@lumo.example", "failed", "5.1.1",
                                             "X-Postfix; mailbox unavailable"};

} // namespace MailTest
