#include "messagecomposer.h"

#include "gmimelibrary.h"
#include "gobjectptr.h"
#include "mailerror.h"
#include "windows1250.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSysInfo>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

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

// A file part whose content is streamed from the file when the message is written.
GObjectPtr<GMimeObject> filePart(const QString& path)
{
    GError* error = nullptr;
    auto file =
        adopt(g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, &error));
    if (!file) {
        const std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw MailError(MailErrorKind::File,
                        "Cannot read the attachment " + path.toStdString() + ": " + why);
    }
    auto content =
        adopt(g_mime_data_wrapper_new_with_stream(file.get(), GMIME_CONTENT_ENCODING_DEFAULT));

    const QString name = QFileInfo(path).fileName();
    const QByteArray type = contentTypeOf(name);
    const qsizetype slash = type.indexOf('/');
    auto part = adopt(
        g_mime_part_new_with_type(type.left(slash).constData(), type.mid(slash + 1).constData()));
    g_mime_part_set_content(part.get(), content.get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    // Sets the disposition "attachment" with filename, and the type's name parameter.
    g_mime_part_set_filename(part.get(), name.toUtf8().constData());
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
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

void composeMessage(const OutgoingMessage& message, int outputFd)
{
    ensureGMimeInitialized();
    auto mime = adopt(g_mime_message_new(TRUE));
    addMailbox(g_mime_message_get_from(mime.get()), message.from);
    for (const QByteArray& recipient : message.recipients)
        addMailbox(g_mime_message_get_addresses(mime.get(), GMIME_ADDRESS_TYPE_TO), recipient);
    g_mime_message_set_subject(mime.get(), utf8(message.subject).constData(), nullptr);
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(mime.get(), now);
    g_date_time_unref(now);
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    char* messageId =
        g_mime_utils_generate_message_id(host.isEmpty() ? "localhost" : host.constData());
    g_mime_message_set_message_id(mime.get(), messageId);
    g_free(messageId);

    auto mixed = adopt(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), textPart(message.body).get());
    for (const QString& path : message.attachments)
        g_mime_multipart_add(mixed.get(), filePart(path).get());
    g_mime_message_set_mime_part(mime.get(), GMIME_OBJECT(mixed.get()));

    const int fd = ::dup(outputFd);
    if (fd < 0)
        throw MailError(MailErrorKind::File, "Cannot write the composed message");
    auto output = adopt(g_mime_stream_fs_new(fd));
    auto smtpForm = adopt(g_mime_stream_filter_new(output.get()));
    GMimeStreamFilter* filters = GMIME_STREAM_FILTER(smtpForm.get());
    auto crlf = adopt(g_mime_filter_unix2dos_new(TRUE));
    auto dots = adopt(g_mime_filter_smtp_data_new());
    g_mime_stream_filter_add(filters, crlf.get());
    g_mime_stream_filter_add(filters, dots.get());
    if (g_mime_object_write_to_stream(GMIME_OBJECT(mime.get()), nullptr, smtpForm.get()) < 0 ||
        g_mime_stream_flush(smtpForm.get()) != 0) {
        throw MailError(MailErrorKind::File,
                        "Cannot compose the message: an attachment could not be read whole "
                        "or the temporary file could not be written");
    }
}

} // namespace Mail
