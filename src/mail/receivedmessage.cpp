#include "receivedmessage.h"

#include "gmimelibrary.h"
#include "gobjectptr.h"
#include "mailerror.h"
#include "windows1250.h"

#include <QStringDecoder>
#include <gmime/gmime.h>
#include <unistd.h>

namespace Mail {

namespace {

// Text of unknown charset: UTF-8 when it is valid UTF-8, else taken as Windows-1250.
QByteArray toWindows1250Guessing(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(raw);
    return utf8.hasError() ? raw : Platform::toWindows1250(text);
}

QByteArrayList splitLines(QByteArray text)
{
    text.replace("\r\n", "\n");
    QByteArrayList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line end closes the last line, it opens none
    return lines;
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

} // namespace

struct ReceivedMessage::Private {
    GObjectPtr<GMimeMessage> message;
    QByteArrayList body;
    std::vector<Part> parts;

    void addPart(GMimeObject* object);
};

void ReceivedMessage::Private::addPart(GMimeObject* object)
{
    if (!GMIME_IS_PART(object))
        return; // multiparts are walked into; embedded messages are not files
    GMimePart* part = GMIME_PART(object);
    Part entry;
    const char* encoding = g_mime_object_get_header(object, "Content-Transfer-Encoding");
    entry.hasTransferEncoding = encoding && *encoding;
    entry.isAttachment = isAttachmentPart(object);
    if (const char* name = g_mime_part_get_filename(part))
        entry.fileName = QString::fromUtf8(name);
    entry.writeContent = [part](int fd) {
        GMimeDataWrapper* content = g_mime_part_get_content(part);
        const int copy = ::dup(fd);
        if (copy < 0)
            return false;
        auto output = adopt(g_mime_stream_fs_new(copy));
        if (!content)
            return g_mime_stream_flush(output.get()) == 0;
        return g_mime_data_wrapper_write_to_stream(content, output.get()) >= 0 &&
               g_mime_stream_flush(output.get()) == 0;
    };
    parts.push_back(std::move(entry));
}

ReceivedMessage::ReceivedMessage(int fd) : d(std::make_unique<Private>())
{
    ensureGMimeInitialized();
    const int copy = ::dup(fd);
    if (copy < 0)
        throw MailError(MailErrorKind::File, "Cannot read the received message");
    // A file stream starts where its descriptor stands.
    ::lseek(copy, 0, SEEK_SET);
    auto stream = adopt(g_mime_stream_fs_new(copy));
    auto parser = adopt(g_mime_parser_new_with_stream(stream.get()));
    // Parts keep referring into the file instead of being loaded into memory.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    d->message.reset(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!d->message)
        return; // not a message at all: no text, no parts

    GMimeObject* top = g_mime_message_get_mime_part(d->message.get());
    if (GMIME_IS_MULTIPART(top)) {
        if (const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(top)))
            d->body = splitLines(toWindows1250Guessing(QByteArray(prologue)));
    } else if (GMIME_IS_TEXT_PART(top) && !isAttachmentPart(top)) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(top));
        if (text)
            d->body = splitLines(Platform::toWindows1250(QString::fromUtf8(text)));
        g_free(text);
        return; // the text is the body, not a part
    }
    g_mime_message_foreach(
        d->message.get(),
        [](GMimeObject*, GMimeObject* object, gpointer self) {
            static_cast<Private*>(self)->addPart(object);
        },
        d.get());
}

ReceivedMessage::~ReceivedMessage() = default;

QByteArrayList ReceivedMessage::bodyLines() const
{
    return d->body;
}

const std::vector<ReceivedMessage::Part>& ReceivedMessage::parts() const
{
    return d->parts;
}

} // namespace Mail
