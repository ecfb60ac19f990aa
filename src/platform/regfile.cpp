#include "platform/regfile.h"

#include <QHash>
#include <utility>

namespace Platform {

namespace {

constexpr QStringView headerLine = u"Windows Registry Editor Version 5.00";

// Blanks around tokens; CR counts so that stray CRs before a line end do no harm.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r';
}

QStringView trimEnd(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

QStringView trimBlanks(QStringView text)
{
    text = trimEnd(text);
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    return text;
}

// True when every surrogate in `text` is half of a pair.
bool isWellFormedUtf16(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// 1 to `maxDigits` hex digits and nothing else.
std::optional<std::uint32_t> parseHex(QStringView digits, int maxDigits)
{
    if (digits.isEmpty() || digits.size() > maxDigits)
        return std::nullopt;
    std::uint32_t number = 0;
    for (const QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        number = number << 4 | std::uint32_t(digit);
    }
    return number;
}

int lineOfOffset(QByteArrayView bytes, qsizetype offset)
{
    return 1 + int(bytes.first(offset).count('\n'));
}

// Offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points beyond U+10FFFF included), or -1. QStringDecoder would only
// say that something is wrong, not where.
qsizetype invalidUtf8Offset(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else {
            return i;
        }
        if (size - i < length)
            return i;
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            code = code << 6 | (p[i + k] & 0x3F);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return i;
        i += length;
    }
    return -1;
}

struct Failure {
    int line;
    QString reason;
};

[[noreturn]] void fail(int line, const QString& reason)
{
    throw Failure{line, reason};
}

QString decode(QByteArrayView bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        // Lone surrogates are kept: the registry allows them in REG_SZ data, and such data are
        // written back as hex(1).
        const QByteArrayView units = bytes.sliced(2);
        QString text(units.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            text[i] =
                QChar(char16_t(std::uint8_t(units[2 * i]) | std::uint8_t(units[2 * i + 1]) << 8));
        }
        if (units.size() % 2 != 0)
            fail(1 + int(text.count(u'\n')), QStringLiteral("incomplete UTF-16 character"));
        return text;
    }
    const QByteArrayView utf8 = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    if (const qsizetype bad = invalidUtf8Offset(utf8); bad >= 0)
        fail(lineOfOffset(utf8, bad), QStringLiteral("not valid UTF-8 or UTF-16LE text"));
    return QString::fromUtf8(utf8);
}

qsizetype keyIndex(const RegFile& file, QStringView path)
{
    for (qsizetype i = 0; i < file.keys.size(); ++i) {
        if (QStringView(file.keys[i].path).compare(path, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

class Parser {
public:
    explicit Parser(const QString& text) : m_text(text) {}

    RegFile run()
    {
        bool headerSeen = false;
        while (m_pos < m_text.size()) {
            const QStringView line =
                trimBlanks(QStringView(m_text).sliced(m_pos, lineEnd() - m_pos));
            if (line.isEmpty()) {
                nextLine();
            } else if (!headerSeen) {
                if (line != headerLine)
                    fail(m_line, QStringLiteral("expected \"%1\"").arg(headerLine));
                headerSeen = true;
                nextLine();
            } else if (line.startsWith(u';')) {
                nextLine();
            } else if (line.startsWith(u'[')) {
                section(line);
                nextLine();
            } else if (line.startsWith(u'"') || line.startsWith(u'@')) {
                value();
            } else {
                fail(m_line, QStringLiteral("expected a key section or a value"));
            }
        }
        if (!headerSeen)
            fail(1, QStringLiteral("expected \"%1\"").arg(headerLine));
        return std::move(m_file);
    }

private:
    qsizetype lineEnd() const
    {
        const qsizetype end = m_text.indexOf(u'\n', m_pos);
        return end < 0 ? m_text.size() : end;
    }

    void nextLine()
    {
        m_pos = lineEnd();
        if (m_pos < m_text.size()) {
            ++m_pos;
            ++m_line;
        }
    }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
            ++m_pos;
    }

    void section(QStringView line)
    {
        if (!line.endsWith(u']'))
            fail(m_line, QStringLiteral("unterminated key section"));
        const QStringView path = line.sliced(1, line.size() - 2);
        if (path.startsWith(u'-'))
            fail(m_line, QStringLiteral("key deletion is not supported"));
        if (path.isEmpty())
            fail(m_line, QStringLiteral("empty key path"));
        const QString folded = path.toString().toCaseFolded();
        m_key = m_keyIndex.value(folded, -1);
        if (m_key < 0) {
            m_key = m_file.keys.size();
            m_file.keys.append(RegKey{path.toString(), {}});
            m_keyIndex.insert(folded, m_key);
            m_valueIndex.append(QHash<QString, qsizetype>());
        }
    }

    void value()
    {
        if (m_key < 0)
            fail(m_line, QStringLiteral("value outside a key section"));
        skipBlanks();
        RegValue value;
        if (m_text[m_pos] == u'@')
            ++m_pos;
        else
            value.name = quoted(QStringLiteral("unterminated value name"));
        skipBlanks();
        if (m_pos == m_text.size() || m_text[m_pos] != u'=')
            fail(m_line, QStringLiteral("expected \"=\" after the value name"));
        ++m_pos;
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
            value.type = RegSz;
            value.data = regStringData(quoted(QStringLiteral("unterminated text")));
        } else {
            data(value);
        }
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] != u'\n')
            fail(m_line, QStringLiteral("unexpected text after the value"));
        nextLine();
        // A name given twice keeps its first place and spelling and takes the last data, as
        // RegKey::setValue does; the index keeps a large key linear to read.
        QList<RegValue>& values = m_file.keys[m_key].values;
        QHash<QString, qsizetype>& index = m_valueIndex[m_key];
        const QString folded = value.name.toCaseFolded();
        if (const auto found = index.constFind(folded); found != index.constEnd()) {
            values[*found].type = value.type;
            values[*found].data = std::move(value.data);
        } else {
            index.insert(folded, values.size());
            values.append(std::move(value));
        }
    }

    // A quoted name or text. It goes on over line breaks until its closing quote, as regedit
    // writes REG_SZ data that contain them; the breaks are kept as they are in the file.
    QString quoted(const QString& unterminated)
    {
        const int firstLine = m_line;
        QString text;
        for (++m_pos; m_pos < m_text.size(); ++m_pos) {
            const QChar c = m_text[m_pos];
            if (c == u'"') {
                ++m_pos;
                return text;
            }
            if (c == u'\\' && m_pos + 1 < m_text.size() &&
                (m_text[m_pos + 1] == u'\\' || m_text[m_pos + 1] == u'"')) {
                text += m_text[++m_pos];
                continue;
            }
            if (c == u'\n')
                ++m_line;
            text += c;
        }
        fail(firstLine, unterminated);
    }

    void data(RegValue& value)
    {
        const QStringView rest = trimEnd(QStringView(m_text).sliced(m_pos, lineEnd() - m_pos));
        if (rest == u"-")
            fail(m_line, QStringLiteral("value deletion is not supported"));
        if (rest.startsWith(u"dword:", Qt::CaseInsensitive)) {
            const auto number = parseHex(rest.sliced(6), 8);
            if (!number)
                fail(m_line, QStringLiteral("invalid dword value"));
            value.type = RegDword;
            for (int shift = 0; shift < 32; shift += 8)
                value.data.append(char(*number >> shift & 0xFF));
            m_pos += rest.size();
            return;
        }
        if (rest.startsWith(u"hex:", Qt::CaseInsensitive)) {
            value.type = RegBinary;
            m_pos += 4;
        } else if (rest.startsWith(u"hex(", Qt::CaseInsensitive)) {
            const qsizetype close = rest.indexOf(u"):");
            const auto type = close < 0 ? std::nullopt : parseHex(rest.sliced(4, close - 4), 8);
            if (!type)
                fail(m_line, QStringLiteral("invalid hex(type) prefix"));
            value.type = *type;
            m_pos += close + 2;
        } else {
            fail(m_line, QStringLiteral("unknown kind of value"));
        }
        value.data = hexList();
    }

    // Comma-separated bytes; a line ending in "\" continues on the next one.
    QByteArray hexList()
    {
        QByteArray bytes;
        for (;;) {
            const qsizetype end = lineEnd();
            QStringView part = trimEnd(QStringView(m_text).sliced(m_pos, end - m_pos));
            const bool continued = part.endsWith(u'\\');
            if (continued) {
                part = trimEnd(part.chopped(1));
                if (part.endsWith(u','))
                    part.chop(1);
            }
            if (!trimBlanks(part).isEmpty()) {
                for (const QStringView item : part.split(u',')) {
                    const auto byte = parseHex(trimBlanks(item), 2);
                    if (!byte)
                        fail(m_line, QStringLiteral("invalid hex byte \"%1\"").arg(item));
                    bytes.append(char(*byte));
                }
            }
            m_pos = end;
            if (!continued)
                return bytes;
            if (end == m_text.size())
                fail(m_line, QStringLiteral("hex data continued past the end of the file"));
            nextLine();
            skipBlanks();
        }
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    RegFile m_file;
    qsizetype m_key = -1;                          // the current section
    QHash<QString, qsizetype> m_keyIndex;          // case-folded path -> index in m_file.keys
    QList<QHash<QString, qsizetype>> m_valueIndex; // per key: case-folded name -> index
};

void appendQuoted(QString& out, QStringView text)
{
    out += u'"';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    out += u'"';
}

// The text of REG_SZ data that a quoted text gives back exactly: one well-formed UTF-16
// text with a single terminating zero, no line breaks (their CR LF / LF would depend on the
// file's line ends). Anything else goes out as hex(1) so it survives unchanged.
std::optional<QString> plainText(const RegValue& value)
{
    const QByteArray& data = value.data;
    if (value.type != RegSz || data.size() < 2 || data.size() % 2 != 0 || !data.endsWith('\0') ||
        data[data.size() - 2] != '\0') {
        return std::nullopt;
    }
    const QString text = regStringText(data);
    if ((text.size() + 1) * 2 != data.size() || text.contains(u'\r') || text.contains(u'\n'))
        return std::nullopt;
    if (!isWellFormedUtf16(text))
        return std::nullopt;
    return text;
}

// regedit's wrapping: a line takes bytes while it stays within 77 characters, then ends in
// ",\"; continuation lines are indented by two blanks.
void appendHexList(QString& out, qsizetype lineStart, QByteArrayView data)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto byte = std::uint8_t(data[i]);
        out += QLatin1Char(digits[byte >> 4]);
        out += QLatin1Char(digits[byte & 0xF]);
        if (i + 1 == data.size())
            break;
        out += u',';
        if (out.size() - lineStart + 3 > 77) {
            out += u"\\\r\n  ";
            lineStart = out.size() - 2;
        }
    }
}

void appendValue(QString& out, const RegValue& value)
{
    const qsizetype lineStart = out.size();
    if (value.name.isEmpty())
        out += u'@';
    else
        appendQuoted(out, value.name);
    out += u'=';
    if (const auto text = plainText(value)) {
        appendQuoted(out, *text);
    } else if (value.type == RegDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i)
            number = number << 8 | std::uint8_t(value.data[i]);
        out += QStringLiteral("dword:") + QString::number(number, 16).rightJustified(8, u'0');
    } else {
        out += value.type == RegBinary
                   ? QStringLiteral("hex:")
                   : QStringLiteral("hex(%1):").arg(QString::number(value.type, 16));
        appendHexList(out, lineStart, value.data);
    }
    out += u"\r\n";
}

} // namespace

const RegValue* RegKey::findValue(QStringView name) const
{
    for (const RegValue& value : values) {
        if (QStringView(value.name).compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    }
    return nullptr;
}

void RegKey::setValue(RegValue value)
{
    for (RegValue& existing : values) {
        if (existing.name.compare(value.name, Qt::CaseInsensitive) == 0) {
            existing.type = value.type;
            existing.data = std::move(value.data);
            return;
        }
    }
    values.append(std::move(value));
}

const RegKey* RegFile::findKey(QStringView path) const
{
    const qsizetype i = keyIndex(*this, path);
    return i < 0 ? nullptr : &keys[i];
}

RegKey& RegFile::key(QStringView path)
{
    const qsizetype i = keyIndex(*this, path);
    if (i >= 0)
        return keys[i];
    keys.append(RegKey{path.toString(), {}});
    return keys.back();
}

RegParseResult parseRegFile(QByteArrayView bytes)
{
    try {
        const QString text = decode(bytes);
        return {Parser(text).run(), {}};
    } catch (const Failure& failure) {
        return {std::nullopt, {failure.line, failure.reason}};
    }
}

QByteArray serializeRegFile(const RegFile& file)
{
    QString out = headerLine.toString() + QStringLiteral("\r\n\r\n");
    for (const RegKey& key : file.keys) {
        out += QLatin1Char('[') + key.path + QStringLiteral("]\r\n");
        for (const RegValue& value : key.values)
            appendValue(out, value);
        out += u"\r\n";
    }
    if (isWellFormedUtf16(out))
        return out.toUtf8();
    // A key path or value name with a lone surrogate (the registry allows them) has no UTF-8
    // form; UTF-16LE, as regedit writes, keeps it exactly.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(regStringData(out).chopped(2));
    return utf16;
}

QByteArray regStringData(QStringView text)
{
    QByteArray data;
    data.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        data.append(char(c.unicode() & 0xFF));
        data.append(char(c.unicode() >> 8));
    }
    data.append(2, '\0');
    return data;
}

QString regStringText(QByteArrayView data)
{
    QString text;
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = char16_t(std::uint8_t(data[i]) | std::uint8_t(data[i + 1]) << 8);
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    return text;
}

} // namespace Platform
