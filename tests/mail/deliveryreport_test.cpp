// The delivery report reader on reports as servers write them: what failed, was delayed or
// delivered, for whom and why, and by which ids the returned batch can be found.
#include "mail/receivedmessage.h"
#include "tests/mail/deliveryreports.h"
#include "tests/support/rownames.h"

#include <QTemporaryFile>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace MailTest;
using Outcome = Mail::DeliveryReport::Outcome;

namespace {

// One report message and what the reader must find in it; headersReturned false expects an empty
// messageId and an invalid date.
struct ReportCase : TestSupport::NamedRow {
    QByteArray message;
    std::optional<Outcome> outcome; // none: not a delivery report
    // "address action status diagnostic" per recipient read, actions as numbers
    QByteArrayList recipients;
    QByteArrayList queueIds;
    bool headersReturned = true; // Message-ID and Date of the returned message read
};

// Joins each recipient as address, action number, status and diagnostic with single spaces. In the
// cases, failed reads as 0, delayed as 1, relayed as 3 and an unknown action as 5. A status such
// as 5.2.2 (mailbox full) reads as 5.2.2, and a diagnostic loses its type, so X-Postfix; mailbox
// unavailable becomes mailbox unavailable.
QByteArrayList described(const std::vector<Mail::DeliveryReport::Recipient>& recipients)
{
    QByteArrayList lines;
    for (const auto& r : recipients) {
        lines << r.address + ' ' + QByteArray::number(int(r.action)) + ' ' + r.status + ' ' +
                     r.diagnostic;
    }
    return lines;
}

class DeliveryReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(DeliveryReportTest, ReadsWhatTheReportSays)
{
    // The message goes to a temporary file and is flushed before ReceivedMessage is built on the
    // file's handle, since unflushed bytes would not yet be in the file.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(GetParam().message);
    ASSERT_TRUE(file.flush());
    const Mail::ReceivedMessage message(file.handle());
    const auto report = message.deliveryReport();
    // When no report is expected, only its absence is checked; the remaining checks need a report.
    ASSERT_EQ(report.has_value(), GetParam().outcome.has_value());
    if (!report)
        return;
    EXPECT_EQ(report->outcome(), *GetParam().outcome);
    EXPECT_EQ(described(report->recipients), GetParam().recipients);
    EXPECT_EQ(report->queueIds, GetParam().queueIds);
    if (GetParam().headersReturned) {
        // The Message-ID and Date come from the returned message's headers; the Date, sent with a
        // +0200 offset, must be read as the same instant in UTC.
        EXPECT_EQ(report->messageId, sentMessageId);
        EXPECT_EQ(report->date, QDateTime(QDate(2026, 5, 4), QTime(7, 30), QTimeZone::utc()));
    } else {
        EXPECT_EQ(report->messageId, QByteArray());
        EXPECT_FALSE(report->date.isValid());
    }
}

const ReportedRecipient delayed{"data@lumo.example", "delayed", "4.4.1",
                                "X-Postfix; connect to mx.lumo.example: Connection refused"};
// With these and the failed recipient from the shared header, the cases cover delayed, relayed and
// failed actions.
const ReportedRecipient relayed{"kopie@lumo.example", "relayed (to a gateway)", "2.0.0",
                                "smtp; 250 2.0.0 Ok"};

// Thirty recipients, of which the reader keeps the first MaxReportedRecipients.
std::vector<ReportedRecipient> manyRecipients()
{
    // The first recipient's address is changed so the expected lines can show that the recipients
    // kept are the first ones, in order.
    std::vector<ReportedRecipient> recipients(30, goneRecipient);
    recipients.front().address = "prvni@lumo.example";
    return recipients;
}

QByteArrayList manyRead()
{
    // Exactly MaxReportedRecipients lines: the first recipient, then copies of the others, so
    // reading any recipient beyond the bound would make the lists differ.
    QByteArrayList lines{"prvni@lumo.example 0 5.1.1 mailbox unavailable"};
    while (lines.size() < Mail::MaxReportedRecipients)
        lines << "data@lumo.example 0 5.1.1 mailbox unavailable";
    return lines;
}

// A relayed recipient beside a failed one still gives Returned, one relayed alone gives Delivered,
// and only an unknown action gives Unclear. The remote bounce yields its own id and then the local
// one, both taken from the returned Received headers. Without a returned message, the queue id
// comes from the Postfix fields. A read receipt, a report without its status part and a
// multipart/mixed message carrying a message are not delivery reports.
INSTANTIATE_TEST_SUITE_P(
    Reports, DeliveryReportTest,
    ::testing::Values(
        ReportCase{"PostfixBounceWithTheMessage",
                   postfixBounce("4Xb3kL1zq9z7", {goneRecipient}),
                   Outcome::Returned,
                   {"data@lumo.example 0 5.1.1 mailbox unavailable"},
                   {"4Xb3kL1zq9z7"}},
        ReportCase{"RemoteBounceWithTheHeadersOnly",
                   reportMessage("delivery-status", "Reporting-MTA: dns; mx.nemocnice.example\r\n",
                                 {{"data@nemocnice.example", "failed", "5.2.2 (mailbox full)",
                                   "smtp; 552 5.2.2 Mailbox full"}},
                                 returnedHeadersPart("9QzR2mX7", "4Xb3kL1zq9z7")),
                   Outcome::Returned,
                   {"data@nemocnice.example 0 5.2.2 552 5.2.2 Mailbox full"},
                   {"9QzR2mX7", "4Xb3kL1zq9z7"}},
        ReportCase{"OneOfTwoRecipientsFailed",
                   postfixBounce("4Xb3kL1zq9z7", {relayed, goneRecipient}),
                   Outcome::Returned,
                   {"kopie@lumo.example 3 2.0.0 250 2.0.0 Ok",
                    "data@lumo.example 0 5.1.1 mailbox unavailable"},
                   {"4Xb3kL1zq9z7"}},
        ReportCase{"Delayed",
                   reportMessage("delivery-status", postfixFields("4Xb3kL1zq9z7"), {delayed},
                                 "Content-Type: text/rfc822-headers\r\n\r\n" +
                                     sentHeaders("4Xb3kL1zq9z7")),
                   Outcome::Delayed,
                   {"data@lumo.example 1 4.4.1 connect to mx.lumo.example: Connection refused"},
                   {"4Xb3kL1zq9z7"}},
        ReportCase{"Relayed",
                   postfixBounce("4Xb3kL1zq9z7", {relayed}),
                   Outcome::Delivered,
                   {"kopie@lumo.example 3 2.0.0 250 2.0.0 Ok"},
                   {"4Xb3kL1zq9z7"}},
        ReportCase{"NoRecipientWithAKnownAction",
                   postfixBounce("4Xb3kL1zq9z7",
                                 {{"data@lumo.example", "vanished", "5.0.0", "X-Postfix; gone"}}),
                   Outcome::Unclear,
                   {"data@lumo.example 5 5.0.0 gone"},
                   {"4Xb3kL1zq9z7"}},
        ReportCase{"WithoutTheReturnedMessage",
                   reportMessage("delivery-status", postfixFields("7Yc2pQ"), {goneRecipient}, {}),
                   Outcome::Returned,
                   {"data@lumo.example 0 5.1.1 mailbox unavailable"},
                   {"7Yc2pQ"},
                   false},
        ReportCase{"RecipientsBeyondTheBoundPassedOver",
                   postfixBounce("4Xb3kL1zq9z7", manyRecipients()),
                   Outcome::Returned,
                   manyRead(),
                   {"4Xb3kL1zq9z7"}},
        ReportCase{"ReadReceiptIsNoDeliveryReport",
                   reportMessage("disposition-notification", postfixFields("4Xb3kL1zq9z7"),
                                 {goneRecipient}, returnedMessagePart("4Xb3kL1zq9z7")),
                   std::nullopt,
                   {},
                   {}},
        ReportCase{"ReportWithoutItsStatusPart",
                   "MIME-Version: 1.0\r\nContent-Type: multipart/report; "
                   "report-type=delivery-status; boundary=\"B\"\r\n\r\n--B\r\n"
                   "Content-Type: text/plain\r\n\r\nNot delivered.\r\n--B\r\n" +
                       returnedMessagePart("4Xb3kL1zq9z7") + "\r\n--B--\r\n",
                   std::nullopt,
                   {},
                   {}},
        ReportCase{"OrdinaryMessageCarryingAMessage",
                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                   "--B\r\n" +
                       returnedMessagePart("4Xb3kL1zq9z7") + "\r\n--B--\r\n",
                   std::nullopt,
                   {},
                   {}}),
    TestSupport::RowName{});

} // namespace
