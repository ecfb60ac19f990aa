#include "receivedmessage.h"

#include "gmimelibrary.h"
#include "gobjectptr.h"
#include "mailerror.h"
#include "windows1250.h"

#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <gmime/gmime.h>
#include <memory>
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

// GMime's own copy moves 4 KiB at a time with a seek before every read and write; large
// pieces keep a big attachment from costing thousands of system calls. Below malloc's mmap
// threshold, so the buffers are reused rather than mapped anew for every message.
constexpr size_t copyPiece = 64 * 1024;

bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

// The content decoded as g_mime_data_wrapper_write_to_stream does it (base64, quoted-printable
// and uuencode decoded, anything else as it stands), written straight to `fd`.
bool writeDecoded(GMimeDataWrapper* content, int fd)
{
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    if (!source)
        return true;
    GObjectPtr<GMimeFilter> decoder;
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
        encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE)
        decoder = adopt(g_mime_filter_basic_new(encoding, FALSE));

    if (g_mime_stream_reset(source) != 0)
        return false;
    const auto buffer = std::make_unique_for_overwrite<char[]>(copyPiece);
    char* out = nullptr;
    size_t outLength = 0;
    size_t outPrespace = 0;
    while (!g_mime_stream_eos(source)) {
        const ssize_t got = g_mime_stream_read(source, buffer.get(), copyPiece);
        if (got < 0)
            return false;
        if (got == 0)
            continue;
        out = buffer.get();
        outLength = size_t(got);
        if (decoder)
            g_mime_filter_filter(decoder.get(), buffer.get(), size_t(got), 0, &out, &outLength,
                                 &outPrespace);
        if (!writeAll(fd, out, outLength))
            return false;
    }
    if (decoder) {
        g_mime_filter_complete(decoder.get(), buffer.get(), 0, 0, &out, &outLength, &outPrespace);
        if (!writeAll(fd, out, outLength))
            return false;
    }
    return true;
}

} // namespace

struct ReceivedMessage::Private {
    // The message file's stdio buffer; declared first so that it outlives the stream.
    std::unique_ptr<char[]> readBuffer;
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
        return !content || writeDecoded(content, fd);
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
    // Through stdio with a large buffer: the parser reads 4 KiB at a time, and GMime's plain
    // descriptor stream would make each of those a seek and a read of the file.
    FILE* file = ::fdopen(copy, "r");
    if (!file) {
        ::close(copy);
        throw MailError(MailErrorKind::File, "Cannot read the received message");
    }
    d->readBuffer = std::make_unique_for_overwrite<char[]>(copyPiece);
    ::setvbuf(file, d->readBuffer.get(), _IOFBF, copyPiece);
    auto stream = adopt(g_mime_stream_file_new(file));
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
