// Delivery status notifications (RFC 3464): what a mail server mails back to the sender of
// a message it could not deliver, delivers late or has delivered. Such a report is a
// multipart/report with report-type=delivery-status; its message/delivery-status part
// holds one group of fields about the message and one per recipient, and a last part
// brings back the original message (message/rfc822) or only its headers
// (text/rfc822-headers).
//
// readDeliveryReport() reads what the report says about the returned message and its
// recipients. Everything it gives is the servers' text as they wrote it (unfolded, UTF-8
// where GMime decoded it): a caller shows it only sanitised and bounded.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <optional>
#include <vector>

// GMime's own declaration, so that users of this header need not include GMime.
typedef struct _GMimeMessage GMimeMessage;

namespace Mail {

// Recipients read from one report: a batch goes to a handful; a report listing
// thousands is not about one of ours, and each costs a line in the run log.
inline constexpr int MaxReportedRecipients = 20;
// Received lines of the returned headers looked at for a queue id: a message passes a
// few servers; a longer list is a loop or a forgery.
inline constexpr int MaxReceivedLines = 50;
// Bytes of the delivery-status part and of returned headers read: a report for twenty
// recipients takes a few kilobytes.
inline constexpr qsizetype MaxReportBytes = 64 * 1024;

struct DeliveryReport {
    enum class Action { Failed, Delayed, Delivered, Relayed, Expanded, Unknown };
    struct Recipient {
        QByteArray address; // Final-Recipient without its address type ("rfc822;")
        Action action = Action::Unknown;
        QByteArray status;     // "5.1.1"; empty when missing
        QByteArray diagnostic; // Diagnostic-Code, as the server wrote it
    };
    // What the report as a whole says about the message.
    enum class Outcome {
        Returned,  // at least one recipient failed: the message will not arrive there
        Delayed,   // none failed, some are still being tried
        Delivered, // delivered, relayed or expanded for every recipient named
        Unclear,   // no recipient with an action this program knows
    };

    std::vector<Recipient> recipients; // at most MaxReportedRecipients
    // Of the returned message: its Message-ID as written, and its Date (invalid when
    // missing or unreadable).
    QByteArray messageId;
    QDateTime date;
    // Queue ids the returned message had on its way: the reporting Postfix's
    // X-Postfix-Queue-ID, then the "id" of each Received line of the returned headers,
    // newest first. The server that accepted a batch names it by one of these.
    QByteArrayList queueIds;

    [[nodiscard]] Outcome outcome() const;
    // The recipients with `action`.
    [[nodiscard]] std::vector<Recipient> recipientsWith(Action action) const;
};

// What `message` reports when it is a delivery status notification, or none when it is
// any other message (also a multipart/report of another report type).
[[nodiscard]] std::optional<DeliveryReport> readDeliveryReport(GMimeMessage* message);

} // namespace Mail
