#include "mail/messagecomposer.h"

#include "mail/gmimelibrary.h"
#include "mail/gobjectptr.h"
#include "mail/mailerror.h"
#include "platform/windows1250.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSysInfo>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <gmime/gmime.h>

namespace Mail {

namespace {

QByteArray utf8(QByteArrayView windows1250)
{
    return Platform::fromWindows1250(windows1250).toUtf8();
}

QByteArray displayNameOf(const QByteArray& mailbox)
{
    const qsizetype open = mailbox.lastIndexOf('<');
    return open < 0 ? QByteArray() : mailbox.left(open).trimmed();
}

void addMailbox(InternetAddressList* list, const QByteArray& mailbox)
{
    auto address = adopt(internet_address_mailbox_new(utf8(displayNameOf(mailbox)).constData(),
                                                      utf8(addressOf(mailbox)).constData()));
    internet_address_list_add(list, address.get());
}

GObjectPtr<GMimeObject> textPart(const QByteArray& body)
{
    QByteArray text = utf8(body);
    text.replace("\r\n", "\n");
    auto part = adopt(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_text(part.get(), text.constData());
    g_mime_part_set_content_encoding(GMIME_PART(part.get()),
                                     g_mime_part_get_best_content_encoding(
                                         GMIME_PART(part.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

QByteArray contentTypeOf(const QString& fileName)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name().toLatin1() : QByteArray("application/octet-stream");
}

bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// `text` as a MIME quoted string.
QByteArray quoted(const QByteArray& text)
{
    QByteArray value = text;
    value.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + value + '"';
}

// `text` as RFC 2047 encoded words, UTF-8 in the Q encoding, each word at most 75
// characters and holding whole characters. Q rather than B: a reader that joins adjacent
// words before decoding (GMime does) would stop at the padding of a B word.
QByteArray encodedWords(const QString& text)
{
    constexpr qsizetype wordLimit = 75;
    const QByteArray opening = "=?UTF-8?Q?";
    const QByteArray closing = "?=";
    QByteArrayList words{opening};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QByteArray encoded;
        for (const char byte : text.mid(i, length).toUtf8()) {
            const auto c = uchar(byte);
            if (std::isalnum(c) && c < 0x80)
                encoded += char(c);
            else if (c == ' ')
                encoded += '_';
            else
                encoded += '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        }
        i += length - 1;
        if (words.last().size() + encoded.size() + closing.size() > wordLimit)
            words.append(opening);
        words.last() += encoded;
    }
    for (QByteArray& word : words)
        word += closing;
    return words.join(' ');
}

// Names the part in the disposition's filename and the type's name parameter, in a form
// that both kinds of receivers read: those that decode only MIME encoded words (RFC 2047),
// as many older laboratory systems do, and those that read RFC 2231 parameters, which
// accept encoded words in a quoted value too. A name with letters outside ASCII goes out
// as encoded words in a quoted value, an ASCII name as plain quoted text however long, one
// parameter a line; RFC 2231's forms ("filename*=", "filename*0*=") are never used. The
// headers' raw text is written here; GMime reads it back into the same parameters.
void setFileName(GMimePart* part, const QString& name)
{
    g_mime_part_set_filename(part, name.toUtf8().constData());
    const QByteArray value = quoted(isAscii(name) ? name.toLatin1() : encodedWords(name));
    GMimeObject* object = GMIME_OBJECT(part);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const QByteArray typeText = QByteArray(g_mime_content_type_get_media_type(type)) + '/' +
                                g_mime_content_type_get_media_subtype(type);
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    g_mime_header_set_raw_value(g_mime_header_list_get_header(headers, "Content-Type"),
                                (' ' + typeText + ";\n\tname=" + value + '\n').constData());
    g_mime_header_set_raw_value(g_mime_header_list_get_header(headers, "Content-Disposition"),
                                (" attachment;\n\tfilename=" + value + '\n').constData());
}

// A file part whose content is the line `placeholder`, which stands where the file's base64
// lines go. The content counts as encoded already, so it is written as it stands.
GObjectPtr<GMimeObject> filePart(const QString& path, const QByteArray& placeholder)
{
    auto holder = adopt(
        g_mime_stream_mem_new_with_buffer(placeholder.constData(), size_t(placeholder.size())));
    auto content =
        adopt(g_mime_data_wrapper_new_with_stream(holder.get(), GMIME_CONTENT_ENCODING_BASE64));

    const QString name = QFileInfo(path).fileName();
    const QByteArray type = contentTypeOf(name);
    const qsizetype slash = type.indexOf('/');
    auto part = adopt(
        g_mime_part_new_with_type(type.left(slash).constData(), type.mid(slash + 1).constData()));
    g_mime_part_set_content(part.get(), content.get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    setFileName(part.get(), name);
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

// A line that cannot occur in the message otherwise: random, and fresh for each message.
QByteArray placeholderToken()
{
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    return "LUMOMAIL-FILE-" + random.toHex() + '-';
}

// `object` written in SMTP DATA form: CR LF line ends, leading dots doubled.
QByteArray smtpForm(GMimeObject* object)
{
    auto memory = adopt(g_mime_stream_mem_new());
    auto smtpForm = adopt(g_mime_stream_filter_new(memory.get()));
    GMimeStreamFilter* filters = GMIME_STREAM_FILTER(smtpForm.get());
    auto crlf = adopt(g_mime_filter_unix2dos_new(TRUE));
    auto dots = adopt(g_mime_filter_smtp_data_new());
    g_mime_stream_filter_add(filters, crlf.get());
    g_mime_stream_filter_add(filters, dots.get());
    if (g_mime_object_write_to_stream(object, nullptr, smtpForm.get()) < 0 ||
        g_mime_stream_flush(smtpForm.get()) != 0)
        throw MailError(MailErrorKind::Protocol, reason(Reason::ComposeFailed));
    const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

} // namespace

QByteArray addressOf(const QByteArray& mailbox)
{
    const qsizetype open = mailbox.lastIndexOf('<');
    const qsizetype close = mailbox.lastIndexOf('>');
    if (open < 0 || close < open)
        return mailbox.trimmed();
    return mailbox.mid(open + 1, close - open - 1).trimmed();
}

ComposedMessage::ComposedMessage(const OutgoingMessage& message)
{
    for (const QString& path : message.attachments)
        m_sources.push_back(std::make_unique<AttachmentSource>(path));

    ensureGMimeInitialized();
    auto mime = adopt(g_mime_message_new(TRUE));
    addMailbox(g_mime_message_get_from(mime.get()), message.from);
    for (const QByteArray& recipient : message.recipients)
        addMailbox(g_mime_message_get_addresses(mime.get(), GMIME_ADDRESS_TYPE_TO), recipient);
    g_mime_message_set_subject(mime.get(), utf8(message.subject).constData(), nullptr);
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(mime.get(), now);
    g_date_time_unref(now);
    m_messageId = message.messageId;
    if (m_messageId.isEmpty()) {
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        char* made =
            g_mime_utils_generate_message_id(host.isEmpty() ? "localhost" : host.constData());
        m_messageId = made;
        g_free(made);
    }
    g_mime_message_set_message_id(mime.get(), m_messageId.constData());

    // GMime lays out the whole message with a placeholder line for each file's content;
    // the files' lines take their places as the message is read.
    const QByteArray token = placeholderToken();
    const auto placeholder = [&](qsizetype index) {
        return token + QByteArray::number(index);
    };
    auto mixed = adopt(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), textPart(message.body).get());
    for (qsizetype i = 0; i < message.attachments.size(); ++i)
        g_mime_multipart_add(mixed.get(),
                             filePart(message.attachments[i], placeholder(i) + '\n').get());
    g_mime_message_set_mime_part(mime.get(), GMIME_OBJECT(mixed.get()));

    const QByteArray layout = smtpForm(GMIME_OBJECT(mime.get()));
    qsizetype from = 0;
    for (qsizetype i = 0; i < message.attachments.size(); ++i) {
        const QByteArray line = placeholder(i) + "\r\n";
        const qsizetype at = layout.indexOf(line, from);
        if (at < 0)
            throw MailError(MailErrorKind::Protocol, reason(Reason::ComposeFailed));
        m_texts.append(layout.mid(from, at - from));
        from = at + line.size();
    }
    m_texts.append(layout.mid(from));
    m_piece = std::make_unique_for_overwrite<char[]>(AttachmentSource::pieceBytes);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

ComposedMessage::~ComposedMessage() = default;

std::vector<ComposedFile> ComposedMessage::files() const
{
    std::vector<ComposedFile> files;
    for (const auto& source : m_sources)
        files.push_back(source->composed());
    return files;
}

bool ComposedMessage::produce()
{
    m_out = {};
    m_outPos = 0;
    while (m_out.isEmpty()) {
        if (m_step >= 2 * qsizetype(m_sources.size()) + 1)
            return false;
        if (m_step % 2 == 0) {
            m_out = m_texts[m_step / 2];
            ++m_step;
            continue;
        }
        m_encoded.resize(0); // keeps the capacity
        if (m_sources[size_t(m_step / 2)]->encodeNextPiece(m_encoded, m_piece.get()))
            m_out = m_encoded;
        else
            ++m_step;
    }
    return true;
}

qint64 ComposedMessage::readData(char* data, qint64 maxSize)
{
    qint64 copied = 0;
    try {
        while (copied < maxSize) {
            if (m_outPos == m_out.size() && !produce())
                break;
            const qint64 length = std::min(maxSize - copied, qint64(m_out.size() - m_outPos));
            std::memcpy(data + copied, m_out.constData() + m_outPos, size_t(length));
            m_outPos += length;
            copied += length;
        }
    } catch (const MailError& error) {
        setErrorString(QString::fromStdString(error.what()));
        return -1;
    }
    return copied;
}

} // namespace Mail
