#include "mail/deliveryreport.h"

#include "mail/bytetap.h"
#include "mail/gobjectptr.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <gmime/gmime.h>

namespace Mail {

namespace {

struct Field {
    QByteArray name; // lower case
    QByteArray value;
};
using FieldGroup = std::vector<Field>;

// Header-like fields in groups separated by blank lines, as a message/delivery-status part
// and text/rfc822-headers hold them; continuation lines are unfolded. At most `maxGroups`.
std::vector<FieldGroup> fieldGroups(const QByteArray& text, std::size_t maxGroups)
{
    std::vector<FieldGroup> groups(1);
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty()) {
            if (!groups.back().empty()) {
                if (groups.size() == maxGroups)
                    return groups;
                groups.emplace_back();
            }
        } else if (line.front() == ' ' || line.front() == '\t') {
            if (!groups.back().empty())
                groups.back().back().value += ' ' + line.trimmed();
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            groups.back().push_back(
                {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
    }
    if (groups.back().empty())
        groups.pop_back();
    return groups;
}

QByteArray valueOf(const FieldGroup& group, const char* name)
{
    const auto found = std::find_if(group.begin(), group.end(),
                                    [name](const Field& field) { return field.name == name; });
    return found == group.end() ? QByteArray() : found->value;
}

// "rfc822; a@b" or "smtp; 550 …" without the type before the semicolon.
QByteArray withoutType(const QByteArray& value)
{
    const qsizetype semicolon = value.indexOf(';');
    return semicolon < 0 ? value : value.mid(semicolon + 1).trimmed();
}

QByteArray firstWord(const QByteArray& value)
{
    return value.simplified().split(' ').front();
}

DeliveryReport::Action actionOf(const QByteArray& value)
{
    const QByteArray action = firstWord(value).toLower();
    if (action == "failed")
        return DeliveryReport::Action::Failed;
    if (action == "delayed")
        return DeliveryReport::Action::Delayed;
    if (action == "delivered")
        return DeliveryReport::Action::Delivered;
    if (action == "relayed")
        return DeliveryReport::Action::Relayed;
    if (action == "expanded")
        return DeliveryReport::Action::Expanded;
    return DeliveryReport::Action::Unknown;
}

// The decoded content of `part`, at most MaxReportBytes of it.
QByteArray boundedContent(GMimePart* part)
{
    QByteArray text;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return text;
    auto nowhere = adopt(g_mime_stream_null_new());
    auto out = adopt(g_mime_stream_filter_new(nowhere.get()));
    auto tap = byteTapFilter([&text](const char* data, std::size_t length) {
        const auto room = std::size_t(MaxReportBytes - text.size());
        text.append(data, qsizetype(std::min(length, room)));
    });
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(out.get()), tap.get());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    g_mime_stream_flush(out.get());
    return text;
}

// The headers of an attached message as fields.
FieldGroup headerFields(GMimeMessage* message)
{
    FieldGroup fields;
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const char* name = g_mime_header_get_name(header);
        const char* value = g_mime_header_get_value(header);
        if (name && value)
            fields.push_back({QByteArray(name).toLower(), QByteArray(value).simplified()});
    }
    return fields;
}

QDateTime dateOf(const QByteArray& value)
{
    if (value.isEmpty())
        return {};
    GDateTime* parsed = g_mime_utils_header_decode_date(value.constData());
    if (!parsed)
        return {};
    const QDateTime date =
        QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(parsed), QTimeZone::utc());
    g_date_time_unref(parsed);
    return date;
}

// What the returned message's headers say: its Message-ID, Date and the ids that the
// servers on its way gave it ("… with ESMTPSA id 4Xb3kL1zq9z7").
void readReturnedHeaders(const FieldGroup& headers, DeliveryReport& report)
{
    static const QRegularExpression receivedId(
        QStringLiteral(R"((?:^|[\s;])id\s+([A-Za-z0-9._-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    report.messageId = valueOf(headers, "message-id");
    report.date = dateOf(valueOf(headers, "date"));
    int received = 0;
    for (const Field& field : headers) {
        if (field.name != "received" || ++received > MaxReceivedLines)
            continue;
        const auto match = receivedId.match(QString::fromLatin1(field.value));
        if (match.hasMatch() && !report.queueIds.contains(match.captured(1).toLatin1()))
            report.queueIds.append(match.captured(1).toLatin1());
    }
}

bool isType(GMimeObject* object, const char* type, const char* subtype)
{
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

} // namespace

DeliveryReport::Outcome DeliveryReport::outcome() const
{
    const auto any = [this](std::initializer_list<Action> actions) {
        return std::any_of(recipients.begin(), recipients.end(), [&](const Recipient& recipient) {
            return std::find(actions.begin(), actions.end(), recipient.action) != actions.end();
        });
    };
    if (any({Action::Failed}))
        return Outcome::Returned;
    if (any({Action::Delayed}))
        return Outcome::Delayed;
    if (any({Action::Delivered, Action::Relayed, Action::Expanded}))
        return Outcome::Delivered;
    return Outcome::Unclear;
}

std::vector<DeliveryReport::Recipient> DeliveryReport::recipientsWith(Action action) const
{
    std::vector<Recipient> chosen;
    std::copy_if(recipients.begin(), recipients.end(), std::back_inserter(chosen),
                 [action](const Recipient& recipient) { return recipient.action == action; });
    return chosen;
}

std::optional<DeliveryReport> readDeliveryReport(GMimeMessage* message)
{
    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (!top || !GMIME_IS_MULTIPART(top) || !isType(top, "multipart", "report"))
        return std::nullopt;
    const char* reportType =
        g_mime_content_type_get_parameter(g_mime_object_get_content_type(top), "report-type");
    if (!reportType || (g_ascii_strcasecmp(reportType, "delivery-status") != 0 &&
                        g_ascii_strcasecmp(reportType, "global-delivery-status") != 0))
        return std::nullopt;

    std::optional<DeliveryReport> report;
    FieldGroup returnedHeaders;
    QByteArray postfixQueueId;
    GMimeMultipart* parts = GMIME_MULTIPART(top);
    for (int i = 0; i < g_mime_multipart_get_count(parts); ++i) {
        GMimeObject* part = g_mime_multipart_get_part(parts, i);
        if (GMIME_IS_MESSAGE_PART(part)) {
            if (GMimeMessage* returned = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part)))
                returnedHeaders = headerFields(returned);
        } else if (!GMIME_IS_PART(part)) {
            continue;
        } else if (isType(part, "text", "rfc822-headers") ||
                   isType(part, "message", "global-headers")) {
            const auto groups = fieldGroups(boundedContent(GMIME_PART(part)), 1);
            if (!groups.empty())
                returnedHeaders = groups.front();
        } else if (isType(part, "message", "delivery-status") ||
                   isType(part, "message", "global-delivery-status")) {
            const auto groups =
                fieldGroups(boundedContent(GMIME_PART(part)), MaxReportedRecipients + 1);
            report.emplace();
            if (groups.empty())
                continue;
            postfixQueueId = firstWord(valueOf(groups.front(), "x-postfix-queue-id"));
            for (std::size_t g = 1; g < groups.size(); ++g) {
                report->recipients.push_back({withoutType(valueOf(groups[g], "final-recipient")),
                                              actionOf(valueOf(groups[g], "action")),
                                              firstWord(valueOf(groups[g], "status")),
                                              withoutType(valueOf(groups[g], "diagnostic-code"))});
            }
        }
    }
    // A multipart/report without the part that says what happened reports nothing.
    if (!report)
        return std::nullopt;
    if (!postfixQueueId.isEmpty())
        report->queueIds.append(postfixQueueId);
    readReturnedHeaders(returnedHeaders, *report);
    return report;
}

} // namespace Mail
