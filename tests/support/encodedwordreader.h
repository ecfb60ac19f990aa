// A file name as a receiver that knows only MIME encoded words (RFC 2047) reads it, like
// many older mail programs at laboratories: nothing of RFC 2231.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

namespace TestSupport {

// RFC 2047 alone: the encoded words of `text` decoded, white space between two of them
// dropped, anything else kept as it stands.
inline QString decodeEncodedWords(const QByteArray& text)
{
    static const QRegularExpression word(QStringLiteral(R"(=\?([^?]+)\?([BbQq])\?([^?]*)\?=)"));
    const QString input = QString::fromLatin1(text);
    QString decoded;
    qsizetype at = 0;
    bool afterWord = false;
    for (auto it = word.globalMatch(input); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString between = input.mid(at, match.capturedStart() - at);
        if (!(afterWord && between.trimmed().isEmpty()))
            decoded += between;
        QByteArray bytes = match.captured(3).toLatin1();
        if (match.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
            bytes = QByteArray::fromBase64(bytes);
        } else {
            bytes.replace('_', ' ');
            bytes = QByteArray::fromPercentEncoding(bytes, '=');
        }
        QStringDecoder charset(match.captured(1).toLatin1().constData());
        decoded += charset.isValid() ? QString(charset.decode(bytes)) : QStringLiteral("(?)");
        at = match.capturedEnd();
        afterWord = true;
    }
    return decoded + input.mid(at);
}

// What a receiver that knows only encoded words reads as the file name: the quoted value of
// the first filename parameter in the unfolded message, its encoded words decoded. It knows
// nothing of RFC 2231 ("filename*=", "filename*0*=").
inline QString encodedWordReaderName(QByteArray message)
{
    message.replace("\r\n\t", " ").replace("\r\n ", " ");
    static const QRegularExpression filename(QStringLiteral(R"re(filename="((?:[^"\\]|\\.)*)")re"));
    const QRegularExpressionMatch match = filename.match(QString::fromLatin1(message));
    if (!match.hasMatch())
        return {};
    QString value = match.captured(1);
    value.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
    return decodeEncodedWords(value.toLatin1());
}

} // namespace TestSupport
