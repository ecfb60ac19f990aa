#include "mail/receivedmessage.h"

#include "mail/bytetap.h"
#include "mail/gmimelibrary.h"
#include "mail/gobjectptr.h"
#include "mail/mailerror.h"
#include "mail/mailreporting.h"
#include "mail/messagestart.h"
#include "platform/windows1250.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gmime/gmime.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace Mail {

namespace {

// Text of unknown charset: UTF-8 when it is valid UTF-8, else taken as Windows-1250.
QByteArray toWindows1250Guessing(QByteArrayView raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(raw);
    return utf8.hasError() ? raw.toByteArray() : Platform::toWindows1250(text);
}

// The length of `raw` without a UTF-8 sequence that a cut left incomplete at its end.
qsizetype withoutCutCharacter(QByteArrayView raw)
{
    for (qsizetype back = 1; back <= 3 && back <= raw.size(); ++back) {
        const auto byte = uchar(raw[raw.size() - back]);
        if ((byte & 0xC0) != 0x80) { // the lead byte of the last sequence
            const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? raw.size() - back : raw.size();
        }
    }
    return raw.size();
}

// Splits text fed in pieces into memo lines, holding one bounded line at a time: a line
// longer than a memo line is cut (the rest passed over), and lines past MaxBodyLines are
// dropped, so the memory taken does not grow with the text.
class BodyLineSplitter {
public:
    explicit BodyLineSplitter(QByteArrayList& lines) : m_lines(lines) {}

    void feed(const char* data, size_t length)
    {
        for (const char* end = data + length; data < end;) {
            const char* newline = static_cast<const char*>(std::memchr(data, '\n', end - data));
            const char* stop = newline ? newline : end;
            const qsizetype room = rawLineLimit - m_current.size();
            const qsizetype take = std::min<qsizetype>(room, stop - data);
            m_current.append(data, take);
            m_cut = m_cut || take < stop - data;
            if (!newline)
                return;
            endLine();
            data = newline + 1;
        }
    }
    void finish()
    {
        if (!m_current.isEmpty() || m_cut)
            endLine();
    }

private:
    // Enough raw bytes for a memo line of characters of up to four bytes each.
    static constexpr qsizetype rawLineLimit = 4 * MaxMemoLineBytes + 4;

    void endLine()
    {
        if (m_current.endsWith('\r'))
            m_current.chop(1);
        if (m_lines.size() < MaxBodyLines) {
            QByteArrayView raw = m_current;
            if (m_cut)
                raw.truncate(withoutCutCharacter(raw));
            const QByteArray line = toWindows1250Guessing(raw);
            m_lines.append(m_cut ? markedAsCut(line) : boundedMemoLine(line));
        }
        m_current.clear();
        m_cut = false;
    }

    QByteArrayList& m_lines;
    QByteArray m_current;
    bool m_cut = false;
};

// A message attached whole; as a plain part when it was sent encoded.
bool isMessageType(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type && g_ascii_strcasecmp(g_mime_content_type_get_media_type(type), "message") == 0 &&
           isMessageSubtype(g_mime_content_type_get_media_subtype(type));
}

bool isAttachmentPart(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* mediaType = type ? g_mime_content_type_get_media_type(type) : "text";
    if (g_ascii_strcasecmp(mediaType, "text") != 0 &&
        g_ascii_strcasecmp(mediaType, "multipart") != 0)
        return true;
    const char* disposition = g_mime_object_get_disposition(object);
    return disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

// GMime's own copy moves 4 KiB at a time with a seek before every read and write; large
// pieces keep a big attachment from costing thousands of system calls. Below malloc's mmap
// threshold, so the buffers are reused rather than mapped anew for every message.
constexpr size_t copyPiece = 64 * 1024;

// The content decoded as g_mime_data_wrapper_write_to_stream does it (base64, quoted-printable
// and uuencode decoded, anything else as it stands), then through `charset` when given,
// handed to `sink` piece by piece.
bool streamDecoded(GMimeDataWrapper* content, GMimeFilter* charset,
                   const std::function<bool(const char*, size_t)>& sink)
{
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    if (!source)
        return true;
    std::vector<GObjectPtr<GMimeFilter>> filters;
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
        encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE)
        filters.push_back(adopt(g_mime_filter_basic_new(encoding, FALSE)));
    if (charset)
        filters.push_back(GObjectPtr<GMimeFilter>(GMIME_FILTER(g_object_ref(charset))));

    const auto pass = [&](char* data, size_t length, bool last) {
        size_t prespace = 0;
        for (const auto& filter : filters) {
            char* out = nullptr;
            size_t outLength = 0;
            size_t outPrespace = 0;
            if (last)
                g_mime_filter_complete(filter.get(), data, length, prespace, &out, &outLength,
                                       &outPrespace);
            else
                g_mime_filter_filter(filter.get(), data, length, prespace, &out, &outLength,
                                     &outPrespace);
            data = out;
            length = outLength;
            prespace = outPrespace;
        }
        return length == 0 || sink(data, length);
    };

    if (g_mime_stream_reset(source) != 0)
        return false;
    const auto buffer = std::make_unique_for_overwrite<char[]>(copyPiece);
    while (!g_mime_stream_eos(source)) {
        const ssize_t got = g_mime_stream_read(source, buffer.get(), copyPiece);
        if (got < 0)
            return false;
        if (got > 0 && !pass(buffer.get(), size_t(got), false))
            return false;
    }
    return filters.empty() || pass(buffer.get(), 0, true);
}

// An attached message, written as it came (its headers and parts as the parser kept them).
bool writeMessage(GMimeMessage* message, const ContentSink& sink)
{
    bool taken = true;
    auto nowhere = adopt(g_mime_stream_null_new());
    auto out = adopt(g_mime_stream_filter_new(nowhere.get()));
    auto tap = byteTapFilter(
        [&](const char* data, std::size_t length) { taken = taken && sink(data, length); });
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(out.get()), tap.get());
    return g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, out.get()) >= 0 &&
           g_mime_stream_flush(out.get()) == 0 && taken;
}

// The lines of the body text `top`, read from the message file in pieces.
QByteArrayList textLines(GMimeTextPart* top)
{
    QByteArrayList lines;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(top));
    if (!content)
        return lines;
    // A declared charset is converted to UTF-8 first; without one, each line is guessed.
    GObjectPtr<GMimeFilter> charset;
    if (const char* declared = g_mime_text_part_get_charset(top))
        charset.reset(g_mime_filter_charset_new(declared, "UTF-8"));
    BodyLineSplitter splitter(lines);
    streamDecoded(content, charset.get(), [&](const char* data, size_t length) {
        splitter.feed(data, length);
        return true;
    });
    splitter.finish();
    return lines;
}

QByteArrayList prologueLines(const char* prologue)
{
    QByteArrayList lines;
    BodyLineSplitter splitter(lines);
    splitter.feed(prologue, std::strlen(prologue));
    splitter.finish();
    return lines;
}

// What the parser says about parts it could not reach.
MessageFault faultOf(GMimeParserWarning warning)
{
    switch (warning) {
    case GMIME_CRIT_NESTING_OVERFLOW:
        return MessageFault::NestedTooDeep;
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
        return MessageFault::MultipartWithoutEnds;
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
        return MessageFault::PartWithoutHeaders;
    default:
        // The others leave every part in place: a header read leniently, 8-bit text, a
        // missing end boundary (the part ends with the message).
        return MessageFault::None;
    }
}

// Where the message's first header field starts, read from `file`'s start; none when
// MessageStart finds none. Reads a line's start and passes over the rest of it, so a long
// line is not held.
std::optional<off_t> headersStart(FILE* file)
{
    MessageStart start;
    std::array<char, HeaderFieldProbe> lineStart{};
    while (true) {
        const off_t offset = ::ftello(file);
        qsizetype length = 0;
        int c = 0;
        while (length < qsizetype(lineStart.size()) && (c = std::getc(file)) != EOF) {
            lineStart[length++] = char(c);
            if (c == '\n')
                break;
        }
        if (length == 0)
            return std::nullopt; // the end, and no header field
        switch (start.lineStart(QByteArrayView(lineStart.data(), length))) {
        case MessageStart::Verdict::HeadersStart:
            return offset;
        case MessageStart::Verdict::NotAMessage:
            return std::nullopt;
        case MessageStart::Verdict::LookingFurther:
            break;
        }
        while (c != '\n' && (c = std::getc(file)) != EOF) {
        }
    }
}

struct ParserOptionsFree {
    void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};
using ParserOptionsPtr = std::unique_ptr<GMimeParserOptions, ParserOptionsFree>;

ParserOptionsPtr parserOptions(MessageFault* fault)
{
    ParserOptionsPtr options(g_mime_parser_options_new());
    // Raw 8-bit header text (names without encoded words): UTF-8 when it is valid, else
    // the Czech code page that Windows mail programs write.
    static const char* fallbackCharsets[] = {"UTF-8", "windows-1250", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallbackCharsets);
    g_mime_parser_options_set_warning_callback(
        options.get(),
        [](gint64, GMimeParserWarning warning, const gchar*, gpointer data) {
            auto* found = static_cast<MessageFault*>(data);
            if (*found == MessageFault::None)
                *found = faultOf(warning);
        },
        fault);
    return options;
}

} // namespace

bool isMessageSubtype(QByteArrayView subtype)
{
    static constexpr std::array<QByteArrayView, 3> subtypes{"rfc822", "news", "global"};
    return std::any_of(subtypes.begin(), subtypes.end(), [&](QByteArrayView known) {
        return subtype.compare(known, Qt::CaseInsensitive) == 0;
    });
}

struct ReceivedMessage::Private {
    // The message file's stdio buffer; declared first so that it outlives the stream.
    std::unique_ptr<char[]> readBuffer;
    GObjectPtr<GMimeMessage> message;
    MessageFault fault = MessageFault::None;
    QByteArrayList body;
    std::vector<Part> parts;

    void walk(GMimeObject* object);
    void addPart(GMimePart* part);
    void addMessage(GMimeMessagePart* attached);
};

void ReceivedMessage::Private::walk(GMimeObject* object)
{
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            walk(g_mime_multipart_get_part(multipart, i));
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        addMessage(GMIME_MESSAGE_PART(object));
    } else if (GMIME_IS_PART(object)) {
        addPart(GMIME_PART(object));
    }
}

namespace {

bool hasTransferEncoding(GMimeObject* object)
{
    const char* encoding = g_mime_object_get_header(object, "Content-Transfer-Encoding");
    return encoding && *encoding;
}

} // namespace

void ReceivedMessage::Private::addPart(GMimePart* part)
{
    GMimeObject* object = GMIME_OBJECT(part);
    Part entry;
    entry.hasTransferEncoding = hasTransferEncoding(object);
    entry.isAttachment = isAttachmentPart(object);
    if (const char* name = g_mime_part_get_filename(part))
        entry.fileName = QString::fromUtf8(name);
    else if (isMessageType(object)) // forwarded encoded, so a plain part to GMime
        entry.fileName = QLatin1String(AttachedMessageName);
    entry.writeContent = [part](const ContentSink& sink) {
        GMimeDataWrapper* content = g_mime_part_get_content(part);
        return !content || streamDecoded(content, nullptr, sink);
    };
    parts.push_back(std::move(entry));
}

// A forwarded message is data like any file: saved whole, under its name or a made-up one.
void ReceivedMessage::Private::addMessage(GMimeMessagePart* attached)
{
    GMimeObject* object = GMIME_OBJECT(attached);
    Part entry;
    entry.hasTransferEncoding = hasTransferEncoding(object);
    entry.isAttachment = true; // neither text nor multipart
    const char* name = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!name || !*name)
        name = g_mime_object_get_content_type_parameter(object, "name");
    entry.fileName = name && *name ? QString::fromUtf8(name) : QLatin1String(AttachedMessageName);
    entry.writeContent = [attached](const ContentSink& sink) {
        GMimeMessage* message = g_mime_message_part_get_message(attached);
        return !message || writeMessage(message, sink);
    };
    parts.push_back(std::move(entry));
}

ReceivedMessage::ReceivedMessage(int fd) : d(std::make_unique<Private>())
{
    ensureGMimeInitialized();
    const int copy = ::dup(fd);
    if (copy < 0)
        throw MailError(MailErrorKind::FileUnwritable, reason(Reason::ReceivedMessageUnreadable));
    // A file stream starts where its descriptor stands.
    ::lseek(copy, 0, SEEK_SET);
    // Through stdio with a large buffer: the parser reads 4 KiB at a time, and GMime's plain
    // descriptor stream would make each of those a seek and a read of the file.
    FILE* file = ::fdopen(copy, "r");
    if (!file) {
        ::close(copy);
        throw MailError(MailErrorKind::FileUnwritable, reason(Reason::ReceivedMessageUnreadable));
    }
    d->readBuffer = std::make_unique_for_overwrite<char[]>(copyPiece);
    ::setvbuf(file, d->readBuffer.get(), _IOFBF, copyPiece);
    // Parsed from its first header field: GMime makes no message of one that starts
    // with anything else.
    const std::optional<off_t> start = headersStart(file);
    if (!start || ::fseeko(file, *start, SEEK_SET) != 0) {
        std::fclose(file);
        d->fault = MessageFault::NotAMessage;
        return;
    }
    // The stream starts where the file stands.
    auto stream = adopt(g_mime_stream_file_new(file));
    auto parser = adopt(g_mime_parser_new_with_stream(stream.get()));
    // Parts keep referring into the file instead of being loaded into memory.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    const auto options = parserOptions(&d->fault);
    d->message.reset(g_mime_parser_construct_message(parser.get(), options.get()));
    if (!d->message) {
        if (d->fault == MessageFault::None)
            d->fault = MessageFault::NotAMessage; // its parts cannot be reached
        return;
    }

    GMimeObject* top = g_mime_message_get_mime_part(d->message.get());
    if (GMIME_IS_MULTIPART(top)) {
        if (const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(top)))
            d->body = prologueLines(prologue);
    } else if (GMIME_IS_TEXT_PART(top) && !isAttachmentPart(top)) {
        d->body = textLines(GMIME_TEXT_PART(top));
        return; // the text is the body, not a part
    }
    if (top)
        d->walk(top);
}

ReceivedMessage::~ReceivedMessage() = default;

MessageFault ReceivedMessage::fault() const
{
    return d->fault;
}

QByteArrayList ReceivedMessage::bodyLines() const
{
    return d->body;
}

std::optional<DeliveryReport> ReceivedMessage::deliveryReport() const
{
    return readDeliveryReport(d->message.get());
}

const std::vector<ReceivedMessage::Part>& ReceivedMessage::parts() const
{
    return d->parts;
}

} // namespace Mail
