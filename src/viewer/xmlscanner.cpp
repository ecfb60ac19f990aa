#include "viewer/xmlscanner.h"

#include "platform/wholefile.h"
#include "platform/windows1250.h"
#include "viewer/valuelimit.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <unordered_map>
#include <utility>

namespace Viewer {

namespace {

// No network, no external DTD or entity (no XML_PARSE_NOENT, DTDLOAD, DTDATTR, DTDVALID),
// blank text kept (it matters inside "ptext"), no messages. Recovery: a fault in a file does
// not end it, the parts after it are delivered too.
constexpr int parseOptions =
    XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// How far back from where libxml2 stopped a reference it could not resolve may begin: an
// entity name of a received file is a word.
constexpr std::ptrdiff_t maxReferenceLength = 100;

// libxml2 takes an int length, and a Windows-1250 document goes to it as UTF-8, up to three
// bytes a byte.
constexpr qsizetype maxDocumentSize = INT_MAX / 3;

// DASTA has about a hundred names.
constexpr std::size_t maxKeptNames = 10000;

// A function object rather than a function: handed to the algorithms below, it is inlined
// there, and they run over every text of every file.
constexpr struct {
    bool operator()(char c) const { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} isXmlBlank;

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

// The Windows-1250 bytes 0x80 to 0xFF sorted by the character each stands for.
struct UpperHalfByte {
    char16_t character;
    char byte;
};
using UpperHalf = std::array<UpperHalfByte, 128>;

UpperHalf makeUpperHalf()
{
    UpperHalf table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const char byte = static_cast<char>(0x80 + i);
        table[i] = {Platform::fromWindows1250(QByteArrayView(&byte, 1)).at(0).unicode(), byte};
    }
    std::sort(table.begin(), table.end(), [](const UpperHalfByte& a, const UpperHalfByte& b) {
        return a.character < b.character;
    });
    return table;
}

// The Windows-1250 byte of a character above U+007F; "?" where it has none.
char windows1250Of(char16_t character)
{
    static const UpperHalf table = makeUpperHalf();
    const auto found = std::lower_bound(
        table.begin(), table.end(), character,
        [](const UpperHalfByte& entry, char16_t c) { return entry.character < c; });
    return found != table.end() && found->character == character ? found->byte : '?';
}

// The character of the UTF-8 sequence at `at`, which then steps over it: a character beyond
// U+FFFF (which Windows-1250 cannot hold) as U+FFFD. 0 for anything that is no UTF-8 (an
// overlong form, a surrogate, a cut-off sequence, a byte of another encoding), and `at` stays.
char16_t decodeSequence(const unsigned char*& at, const unsigned char* end)
{
    const auto continues = [&](std::ptrdiff_t k) {
        return end - at > k && (at[k] & 0xC0) == 0x80;
    };
    const unsigned lead = at[0];
    if (lead >= 0xC2 && lead <= 0xDF && continues(1)) {
        const auto character = char16_t(((lead & 0x1F) << 6) | (at[1] & 0x3F));
        at += 2;
        return character;
    }
    if (lead >= 0xE0 && lead <= 0xEF && continues(1) && continues(2)) {
        const auto character =
            char16_t(((lead & 0x0F) << 12) | ((at[1] & 0x3F) << 6) | (at[2] & 0x3F));
        if (character < 0x800 || (character >= 0xD800 && character <= 0xDFFF))
            return 0;
        at += 3;
        return character;
    }
    if (lead >= 0xF0 && lead <= 0xF4 && continues(1) && continues(2) && continues(3)) {
        const unsigned second = at[1];
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
            return 0;
        at += 4;
        return u'\uFFFD';
    }
    return 0;
}

// UTF-8 from libxml2 into the core's Windows-1250; each character that Windows-1250 cannot
// hold becomes "?". A byte that is no part of UTF-8 stays as it is: libxml2 hands on the
// bytes of a document that claims UTF-8 but is not (typically Windows-1250) after reporting
// them, and the byte is the sender's Windows-1250 character far more often than not.
//
// Writes at most utf8.size() bytes from `out` on; returns how many it wrote.
qsizetype convertToCore(QByteArrayView utf8, char* out)
{
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3); // a byte-order mark is no character of the text
    char* const begin = out;
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = in + utf8.size();
    while (in != end) {
        if (*in < 0x80) {
            *out++ = static_cast<char>(*in++);
            continue;
        }
        const char16_t character = decodeSequence(in, end);
        *out++ = character == 0 ? static_cast<char>(*in++) : windows1250Of(character);
    }
    return out - begin;
}

// Into `core`, whose buffer is used again where it has one of its own that is large enough.
void toCoreInto(QByteArrayView utf8, QByteArray& core)
{
    // Never longer than the UTF-8.
    if (core.isDetached() && core.capacity() >= utf8.size())
        core.resize(utf8.size());
    else
        core = QByteArray(utf8.size(), Qt::Uninitialized);
    core.truncate(convertToCore(utf8, core.data()));
}

QByteArray toCore(QByteArrayView utf8)
{
    QByteArray core;
    toCoreInto(utf8, core);
    return core;
}

// An ASCII text is the same in both: it keeps its buffer instead of being copied.
QByteArray toCore(QByteArray&& utf8)
{
    if (isAscii(utf8))
        return std::move(utf8);
    return toCore(QByteArrayView(utf8));
}

QByteArray toCore(const xmlChar* utf8)
{
    if (!utf8)
        return {};
    return toCore(QByteArrayView(reinterpret_cast<const char*>(utf8)));
}

QByteArray qualifiedName(const xmlChar* prefix, const xmlChar* localName)
{
    if (!prefix)
        return toCore(localName);
    return toCore(prefix) + ':' + toCore(localName);
}

// Leading and trailing blanks removed and every inner run of them made one blank, in place.
void normalizeBlanks(QByteArray& text)
{
    // Most texts are a value without any blank: nothing to do.
    if (std::none_of(text.cbegin(), text.cend(), isXmlBlank))
        return;
    char* const begin = text.data();
    char* out = begin;
    bool blankPending = false;
    for (const char* in = begin; in != begin + text.size(); ++in) {
        if (isXmlBlank(*in)) {
            blankPending = out != begin;
            continue;
        }
        if (blankPending)
            *out++ = ' ';
        blankPending = false;
        *out++ = *in;
    }
    text.truncate(out - begin);
}

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The encoding named in the XML declaration at the start of `document`; empty when none is.
QByteArrayView declaredEncoding(QByteArrayView document)
{
    if (!document.startsWith("<?xml"))
        return {};
    qsizetype end = document.indexOf("?>");
    const QByteArrayView declaration = end < 0 ? document : document.first(end);
    qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    at += 8;
    while (at < declaration.size() && (isXmlBlank(declaration[at]) || declaration[at] == '='))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const char quote = declaration[at++];
    end = declaration.indexOf(quote, at);
    return end < 0 ? QByteArrayView() : declaration.sliced(at, end - at);
}

// Whether libxml2 (with iconv) can decode documents in `label`. Asked once per label.
bool libxml2Knows(QByteArrayView label)
{
    // Per thread: scanners on other threads ask too.
    thread_local std::unordered_map<QByteArray, bool> known;
    const QByteArray name = label.toByteArray().toLower();
    const auto found = known.find(name);
    if (found != known.end())
        return found->second;
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.constData());
    if (handler)
        xmlCharEncCloseFunc(handler);
    constexpr std::size_t maxKeptLabels = 100; // labels come from the files
    if (known.size() >= maxKeptLabels)
        known.clear();
    known.emplace(name, handler != nullptr);
    return handler != nullptr;
}

// Whether `document` starts as UTF-16 or UTF-32 does: with a byte-order mark or zero bytes.
bool isUtf16Or32(QByteArrayView document)
{
    if (document.size() < 2)
        return false;
    const auto b0 = static_cast<unsigned char>(document[0]);
    const auto b1 = static_cast<unsigned char>(document[1]);
    return b0 == 0xFE || b0 == 0xFF || b0 == 0 || b1 == 0;
}

// How a document's bytes become characters.
enum class Decoding {
    Utf8,             // UTF-8 without a byte-order mark, declared so or undeclared and valid
    AsLibxml2Detects, // byte-order marks, UTF-16 and UTF-32, the other encodings it knows
    Windows1250,      // by the program's own table, which maps every byte
};

// Windows-1250 is this program's own kind of file, and libxml2's iconv stops at the five
// bytes that Microsoft's table leaves undefined: such files are decoded here. So are files
// that declare no encoding but are not UTF-8, and files whose label iconv does not know
// ("Kamenicky"): reading them as Windows-1250 keeps every byte instead of none.
Decoding decodingOf(QByteArrayView document)
{
    // Byte-order marks and the zero bytes of UTF-16 and UTF-32: libxml2 knows these.
    if (document.startsWith("\xEF\xBB\xBF") || isUtf16Or32(document))
        return Decoding::AsLibxml2Detects;
    const QByteArrayView label = declaredEncoding(document);
    if (label.isEmpty())
        return isValidUtf8(document) ? Decoding::Utf8 : Decoding::Windows1250;
    if (equalsIgnoringCase(label, "UTF-8") || equalsIgnoringCase(label, "UTF8"))
        return Decoding::Utf8;
    for (const char* windows1250 : {"windows-1250", "cp1250", "x-cp1250"}) {
        if (equalsIgnoringCase(label, windows1250))
            return Decoding::Windows1250;
    }
    return libxml2Knows(label) ? Decoding::AsLibxml2Detects : Decoding::Windows1250;
}

// The UTF-8 form of each Windows-1250 byte: its length, then its bytes.
using Utf8Of1250 = std::array<std::array<char, 4>, 256>;

Utf8Of1250 makeUtf8Of1250()
{
    Utf8Of1250 table{};
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const QByteArray utf8 = Platform::fromWindows1250(QByteArrayView(&c, 1)).toUtf8();
        table[std::size_t(byte)][0] = static_cast<char>(utf8.size());
        std::copy(utf8.begin(), utf8.end(), table[std::size_t(byte)].begin() + 1);
    }
    return table;
}

// `document` in Windows-1250 as UTF-8, into `utf8`.
void windows1250ToUtf8(QByteArrayView document, QByteArray& utf8)
{
    static const Utf8Of1250 table = makeUtf8Of1250();
    utf8.resize(3 * document.size()); // no character takes more than three bytes
    char* out = utf8.data();
    for (const char c : document) {
        if ((c & 0x80) == 0) {
            *out++ = c;
            continue;
        }
        const auto& encoded = table[static_cast<unsigned char>(c)];
        for (int i = 1; i <= encoded[0]; ++i)
            *out++ = encoded[std::size_t(i)];
    }
    utf8.truncate(out - utf8.constData());
}

// libxml2's encoding layer reports some faults without a parser, to standard error; the
// scanner reports nothing. These handlers are per thread in libxml2.
void ignoreGenericError(void*, const char*, ...) {}
void ignoreStructuredError(void*, xmlErrorPtr) {}

void silenceLibxml2()
{
    thread_local bool silenced = false;
    if (silenced)
        return;
    xmlSetGenericErrorFunc(nullptr, &ignoreGenericError);
    xmlSetStructuredErrorFunc(nullptr, &ignoreStructuredError);
    silenced = true;
}

// Lets go of a buffer that a large file made large.
void releaseIfLarge(QByteArray& buffer)
{
    if (buffer.capacity() > MaxKeptBufferSize)
        buffer = QByteArray();
    else
        buffer.resize(0);
}

} // namespace

// Hands the parts to the handler while libxml2 parses; reached from the callbacks through the
// parser context's _private, which libxml2 also hands to the contexts in which it parses the
// replacement text of internal entities.
struct XmlParseState {
    using PartKind = TXmlScanner::PartKind;

    TXmlScanner* scanner = nullptr;
    TXmlScanner::Handler* handler = nullptr;
    // Adjacent character data (split by libxml2 at references and buffer ends) is one part.
    // The buffer is kept from text to text.
    QByteArray pendingText;
    // libxml2 reports <name/> as a start and an end; the end is not a part of its own.
    bool endOfEmptyTag = false;
    // The name written in an end tag that did not match the open element; libxml2 reports
    // the end under the open element's name.
    bool endTagMismatched = false;
    QByteArray writtenEndName;
    int writtenEndCode = 0;
    // Where libxml2 stopped after the root element had ended with more of the file to come
    // (bytes of the input), or -1; whether it found no element to start with.
    qint64 extraContentAt = -1;
    bool noRootElement = false;

    // The tag being handed over as libxml2 reported it: most attributes are never asked for,
    // so none is converted before it is.
    struct Tag {
        xmlParserCtxtPtr parser = nullptr;
        int namespaceCount = 0;
        const xmlChar** namespaces = nullptr;
        int attributeCount = 0; // those written in the tag: defaulted ones are left out
        const xmlChar** attributes = nullptr;
    } tag;

    // A name that is not kept among the scanner's names (a prefixed tag name, a
    // processing-instruction target, a document type), while it is handed over.
    QByteArray otherName;

    // The scanner's names by the address libxml2 gives a name at: every name comes from the
    // document's dictionary (shared by the contexts of internal entities), which lives as long
    // as the parse, so within a document one address is one name. The text of a name is
    // looked up only when its slot holds another.
    struct RecentName {
        const xmlChar* utf8 = nullptr;
        const TXmlScanner::Name* name = nullptr;
    };
    std::array<RecentName, 64> recentNames{};

    const TXmlScanner::Name& knownName(const xmlChar* localName)
    {
        // Fibonacci hashing: the names lie close together in the dictionary.
        const auto address = reinterpret_cast<std::uintptr_t>(localName);
        RecentName& slot = recentNames[(address * 0x9E3779B97F4A7C15u) >> 58];
        if (slot.utf8 != localName) {
            const auto* text = reinterpret_cast<const char*>(localName);
            slot = {localName, &scanner->knownName(QByteArrayView(text))};
        }
        return *slot.name;
    }

    // The namespace URI asked about last and whether it is a known one. URIs come from the
    // dictionary too: a document's few namespaces are compared once each.
    const xmlChar* lastUri = nullptr;
    bool lastUriKnown = false;

    // No namespace counts as a known one: DASTA is also written without any.
    bool isKnownNamespace(const xmlChar* uri)
    {
        if (!uri)
            return true;
        if (uri != lastUri) {
            lastUri = uri;
            lastUriKnown = scanner->isKnownNamespace(reinterpret_cast<const char*>(uri));
        }
        return lastUriKnown;
    }

    // The namespace the parser's namespaces in scope bind `prefix` to (null: the default
    // one); null where none does. xmlns="" takes the default namespace away, as libxml2 has it.
    static const xmlChar* namespaceOf(xmlParserCtxtPtr parser, const xmlChar* prefix)
    {
        for (int i = parser->nsNr - 2; i >= 0; i -= 2) {
            if (xmlStrEqual(parser->nsTab[i], prefix)) {
                const xmlChar* uri = parser->nsTab[i + 1];
                return uri && *uri ? uri : nullptr;
            }
        }
        return nullptr;
    }

    // The code of the name written in a mismatched end tag, which libxml2 reports as text:
    // its prefix is looked up among the namespaces in scope, as that of a tag is.
    int writtenEndNameCode(xmlParserCtxtPtr parser, const QByteArray& utf8Name)
    {
        const qsizetype colon = utf8Name.indexOf(':');
        const QByteArray prefix = colon < 0 ? QByteArray() : utf8Name.first(colon);
        const xmlChar* uri = namespaceOf(
            parser, colon < 0 ? nullptr : reinterpret_cast<const xmlChar*>(prefix.constData()));
        if (colon >= 0 && !uri)
            return scanner->nameCodeOf(toCore(utf8Name));
        return isKnownNamespace(uri) ? scanner->nameCodeOf(toCore(utf8Name.sliced(colon + 1))) : 0;
    }

    QByteArray attributeName(const xmlChar* prefix, const xmlChar* localName)
    {
        if (prefix || !localName)
            return qualifiedName(prefix, localName);
        return knownName(localName).core;
    }

    static XmlParseState& of(void* context)
    {
        return *static_cast<XmlParseState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }

    // libxml2 stops reporting when it stops parsing (a fault beyond recovery, or the end).
    // Every callback that reports a part also reads on after a fault: once a document has
    // had one, libxml2 passes over every entity reference, "&amp;" and "&lt;" too, unless
    // the document counts as well-formed again.
    static bool stopped(void* context)
    {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        parser->wellFormed = 1;
        return parser->disableSAX != 0;
    }

    // Character data of the text part being collected, up to the bound of a value.
    void appendText(const char* text, qsizetype size)
    {
        const qsizetype at = pendingText.size();
        size = std::min(size, MaxValueLength - at);
        if (size <= 0)
            return;
        // Straight into the buffer kept from text to text: an append goes a long way round.
        pendingText.resize(at + size);
        std::memcpy(pendingText.data() + at, text, std::size_t(size));
    }

    void handOver(PartKind kind, const QByteArray& name, int nameCode, QByteArray content)
    {
        scanner->setCurrent(kind, name, nameCode, std::move(content));
        handler->onPart(*scanner);
    }

    void handOverTag(PartKind kind, const xmlChar* prefix, const xmlChar* localName,
                     const xmlChar* uri)
    {
        if (!localName || (prefix && !uri)) {
            otherName = qualifiedName(prefix, localName);
            handOver(kind, otherName, scanner->nameCodeOf(otherName), {});
            return;
        }
        const TXmlScanner::Name& known = knownName(localName);
        const int code = isKnownNamespace(uri) ? known.code : 0;
        if (prefix) {
            otherName = qualifiedName(prefix, localName);
            handOver(kind, otherName, code, {});
            return;
        }
        handOver(kind, known.core, code, {});
    }

    void handOverText()
    {
        if (pendingText.isEmpty())
            return;
        const bool normalizing = scanner->normalize();
        // The indentation between tags normalises to nothing: it is not even converted.
        if (normalizing && std::all_of(pendingText.cbegin(), pendingText.cend(), isXmlBlank)) {
            pendingText.resize(0);
            return;
        }
        // Into the buffer kept from text to text. A handler that keeps a text shares the
        // buffer, and the next text then gets one of its own.
        QByteArray& text = scanner->m_text;
        toCoreInto(pendingText, text);
        if (normalizing)
            normalizeBlanks(text);
        pendingText.resize(0);
        if (text.isEmpty())
            return;
        handOver(PartKind::Text, TXmlScanner::s_noName, 0, std::move(text));
        text = std::move(scanner->m_content);
    }

    void add(PartKind kind, const QByteArray& name, QByteArray content = {})
    {
        handOverText();
        handOver(kind, name, 0, std::move(content));
    }

    // The attributes of the tag being handed over: the namespace declarations first, then
    // the attributes written in the tag.
    [[nodiscard]] int tagAttributeCount() const { return tag.namespaceCount + tag.attributeCount; }

    QByteArray tagAttributeName(int i)
    {
        if (i < tag.namespaceCount) {
            const xmlChar* nsPrefix = tag.namespaces[2 * i];
            return nsPrefix ? "xmlns:" + toCore(nsPrefix) : QByteArray("xmlns");
        }
        const xmlChar* const* attribute = tag.attributes + 5 * (i - tag.namespaceCount);
        return attributeName(attribute[1], attribute[0]);
    }

    // Into `value`, whose buffer is used again where it can be.
    void tagAttributeValue(int i, QByteArray& value) const
    {
        if (i < tag.namespaceCount) {
            value = toCore(tag.namespaces[2 * i + 1]);
            return;
        }
        const xmlChar* const* attribute = tag.attributes + 5 * (i - tag.namespaceCount);
        const auto* begin = reinterpret_cast<const char*>(attribute[3]);
        const auto* end = reinterpret_cast<const char*>(attribute[4]);
        const QByteArrayView written(begin, std::min<qsizetype>(end - begin, MaxValueLength));
        if (written.contains('&'))
            toCoreInto(withReferencesResolved(written), value);
        else
            toCoreInto(written, value);
        std::replace_if(value.begin(), value.end(), isXmlBlank, ' ');
    }

    // Without entity substitution libxml2 leaves "&name;" and "&#38;" in an attribute value
    // for the tree builder to resolve. Character references and the five predefined
    // entities are resolved here; any other reference stays as written, as in a text.
    static QByteArray withReferencesResolved(QByteArrayView written)
    {
        QByteArray utf8;
        utf8.reserve(written.size());
        qsizetype at = 0;
        while (at < written.size()) {
            const qsizetype amp = written.indexOf('&', at);
            const qsizetype semicolon = amp < 0 ? -1 : written.indexOf(';', amp);
            if (semicolon < 0) {
                utf8 += written.sliced(at);
                break;
            }
            utf8 += written.sliced(at, amp - at);
            const QByteArrayView name = written.sliced(amp + 1, semicolon - amp - 1);
            const QByteArray resolved = resolvedReference(name);
            utf8 += resolved.isNull() ? written.sliced(amp, semicolon + 1 - amp) : resolved;
            at = semicolon + 1;
        }
        return utf8;
    }

    // The UTF-8 of the reference "&name;"; null when it is none this scanner resolves.
    static QByteArray resolvedReference(QByteArrayView name)
    {
        constexpr std::pair<const char*, const char*> predefined[] = {
            {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
        for (const auto& [entity, character] : predefined) {
            if (name == entity)
                return QByteArray(character);
        }
        if (!name.startsWith('#') || name.size() < 2)
            return {};
        const bool hex = name[1] == 'x';
        bool ok = false;
        const uint code = name.sliced(hex ? 2 : 1).toByteArray().toUInt(&ok, hex ? 16 : 10);
        const bool isXmlChar =
            code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
            (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!ok || !isXmlChar)
            return {};
        const char32_t character = code;
        return QString::fromUcs4(&character, 1).toUtf8();
    }

    // Whether the i-th attribute is named `name`: a name without a prefix is compared as
    // kept among the scanner's names, without a copy.
    bool isTagAttributeNamed(int i, QByteArrayView name)
    {
        if (i >= tag.namespaceCount) {
            const xmlChar* const* attribute = tag.attributes + 5 * (i - tag.namespaceCount);
            if (!attribute[1] && attribute[0])
                return knownName(attribute[0]).core == name;
        }
        return tagAttributeName(i) == name;
    }

    bool tagAttribute(QByteArrayView name, QByteArray& value)
    {
        for (int i = 0; i < tagAttributeCount(); ++i) {
            if (isTagAttributeNamed(i, name)) {
                tagAttributeValue(i, value);
                return true;
            }
        }
        return false;
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaultedCount, const xmlChar** attributes)
    {
        if (stopped(context))
            return;
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        XmlParseState& state = of(context);
        // libxml2 calls this before it steps over "/>" or ">": the same test its own
        // xmlTextReader makes.
        const xmlChar* next = parser->input ? parser->input->cur : nullptr;
        const bool empty = next && next[0] == '/' && next[1] == '>';
        state.handOverText();
        state.endTagMismatched = false; // a mismatch belongs to the end tag that follows it
        state.tag = {parser, namespaceCount, namespaces, attributeCount - defaultedCount,
                     attributes};
        state.handOverTag(empty ? PartKind::EmptyTag : PartKind::StartTag, prefix, localName, uri);
        state.tag = {};
        state.endOfEmptyTag = empty;
    }

    static void endElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                           const xmlChar* uri)
    {
        if (stopped(context))
            return;
        XmlParseState& state = of(context);
        if (state.endOfEmptyTag) {
            state.endOfEmptyTag = false;
            return;
        }
        state.handOverText();
        if (state.endTagMismatched) {
            // An end tag closes the innermost element whatever its name, and goes by the
            // name written in it.
            state.endTagMismatched = false;
            state.otherName = std::move(state.writtenEndName);
            state.handOver(PartKind::EndTag, state.otherName, state.writtenEndCode, {});
            return;
        }
        state.handOverTag(PartKind::EndTag, prefix, localName, uri);
    }

    static void characters(void* context, const xmlChar* text, int size)
    {
        if (stopped(context))
            return;
        XmlParseState& state = of(context);
        state.endOfEmptyTag = false;
        state.appendText(reinterpret_cast<const char*>(text), size);
    }

    static void cdata(void* context, const xmlChar* text, int size)
    {
        if (stopped(context))
            return;
        of(context).add(PartKind::CData, TXmlScanner::s_noName,
                        toCore(QByteArrayView(reinterpret_cast<const char*>(text),
                                              std::min<qsizetype>(size, MaxValueLength))));
    }

    static void comment(void* context, const xmlChar* text)
    {
        if (stopped(context))
            return;
        of(context).add(PartKind::Comment, TXmlScanner::s_noName, toCore(text));
    }

    static void processingInstruction(void* context, const xmlChar* target, const xmlChar* data)
    {
        if (stopped(context))
            return;
        XmlParseState& state = of(context);
        state.otherName = toCore(target);
        state.add(PartKind::ProcessingInstruction, state.otherName, toCore(data));
    }

    static void internalSubset(void* context, const xmlChar* name, const xmlChar*, const xmlChar*)
    {
        // Declarations are not kept: entities declared in a document are never expanded.
        XmlParseState& state = of(context);
        state.otherName = toCore(name);
        state.add(PartKind::DocumentType, state.otherName);
    }

    // A reference to an entity that is not declared (all but the five predefined ones, since
    // no declaration is kept) stays in the text as it is written.
    static void reference(void* context, const xmlChar* name)
    {
        // libxml2 reports a reference in an attribute value here too; that one is dropped.
        if (stopped(context) ||
            static_cast<xmlParserCtxtPtr>(context)->instate != XML_PARSER_CONTENT)
            return;
        XmlParseState& state = of(context);
        const QByteArray written = '&' + QByteArray(reinterpret_cast<const char*>(name)) + ';';
        state.appendText(written.constData(), written.size());
    }

    // libxml2 recovers from a fault by passing over what it could not read. In a text, what
    // it passes over is put back: an "&" or "<" that should have been escaped ("<0.5"), a
    // reference to an undeclared entity ("&nbsp;"). The written name of a mismatched end tag
    // and the place of content after the root element are noted.
    static void onError(void* context, xmlErrorPtr error)
    {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        if (!error || !parser || !parser->_private)
            return;
        XmlParseState& state = of(context);
        switch (error->code) {
        case XML_ERR_DOCUMENT_END:
            state.extraContentAt = xmlByteConsumed(parser);
            return;
        case XML_ERR_DOCUMENT_EMPTY:
            state.noRootElement = true;
            return;
        case XML_ERR_TAG_NAME_MISMATCH:
            state.endTagMismatched = true;
            state.writtenEndName =
                error->str2 ? QByteArray(reinterpret_cast<const char*>(error->str2)) : QByteArray();
            if (state.writtenEndName == "unparseable")
                state.writtenEndName.clear();
            // While the namespaces of the element it ends are still in scope.
            state.writtenEndCode = state.writtenEndNameCode(parser, state.writtenEndName);
            state.writtenEndName = toCore(state.writtenEndName);
            return;
        default:
            break;
        }
        if (parser->instate != XML_PARSER_CONTENT || !parser->input || stopped(context))
            return;
        const auto* begin = reinterpret_cast<const char*>(parser->input->base);
        const auto* at = reinterpret_cast<const char*>(parser->input->cur);
        if (!begin || !at || at <= begin)
            return;
        if (error->code == XML_ERR_NAME_REQUIRED && (at[-1] == '&' || at[-1] == '<')) {
            state.appendText(at - 1, 1);
        } else if (error->code == XML_ERR_ENTITYREF_SEMICOL_MISSING ||
                   error->code == XML_ERR_UNDECLARED_ENTITY) {
            const char* from = at - 1;
            while (from > begin && *from != '&' && at - from < maxReferenceLength)
                --from;
            if (*from == '&')
                state.appendText(from, at - from);
        }
    }
};

namespace {

xmlSAXHandler saxHandler()
{
    xmlSAXHandler handler;
    xmlSAXVersion(&handler, 2); // libxml2's defaults keep the DTD and the entity declarations
    handler.startElement = nullptr;
    handler.endElement = nullptr;
    handler.startElementNs = &XmlParseState::startElement;
    handler.endElementNs = &XmlParseState::endElement;
    handler.characters = &XmlParseState::characters;
    handler.ignorableWhitespace = &XmlParseState::characters;
    handler.cdataBlock = &XmlParseState::cdata;
    handler.comment = &XmlParseState::comment;
    handler.processingInstruction = &XmlParseState::processingInstruction;
    handler.internalSubset = &XmlParseState::internalSubset;
    handler.reference = &XmlParseState::reference;
    // Nothing of a document type is kept or loaded.
    handler.externalSubset = nullptr;
    handler.entityDecl = nullptr;
    handler.unparsedEntityDecl = nullptr;
    handler.attributeDecl = nullptr;
    handler.elementDecl = nullptr;
    handler.notationDecl = nullptr;
    handler.resolveEntity = nullptr;
    handler.serror = &XmlParseState::onError;
    handler.warning = nullptr;
    handler.error = nullptr;
    handler.fatalError = nullptr;
    return handler;
}

// The dictionary takes every name of every document read with the parser; documents full
// of names never seen again would grow it without end.
constexpr int maxDictionaryNames = 100000;

} // namespace

struct XmlParserContext {
    xmlParserCtxtPtr parser = nullptr;
    int freshOptions = 0; // xmlCtxtUseOptions only adds options, a reset keeps them

    XmlParserContext() : parser(xmlNewParserCtxt())
    {
        if (!parser)
            return;
        *parser->sax = saxHandler();
        freshOptions = parser->options;
    }
    ~XmlParserContext()
    {
        if (parser)
            xmlFreeParserCtxt(parser);
    }
    XmlParserContext(const XmlParserContext&) = delete;
    XmlParserContext& operator=(const XmlParserContext&) = delete;

    // Ready for the next piece, as a new parser would be.
    void reset()
    {
        xmlCtxtReset(parser);
        // Namespaces of elements an earlier document left open are not in scope here, and
        // an option of its own (ignoring the declared encoding) does not hold here.
        parser->nsNr = 0;
        parser->options = freshOptions;
    }

    void read(QByteArrayView input, const char* baseName, const char* encoding, int options)
    {
        reset();
        parser->myDoc =
            xmlCtxtReadMemory(parser, input.data(), int(input.size()), baseName, encoding, options);
        freeDocument();
    }

    // Nothing is built from the parts: the document libxml2 starts is let go at once.
    void freeDocument()
    {
        if (parser->myDoc)
            xmlFreeDoc(parser->myDoc);
        parser->myDoc = nullptr;
    }
};

TXmlScanner::TXmlScanner(QByteArrayList knownNames, QByteArray knownNamespace)
    : m_knownNames(std::move(knownNames)), m_knownNamespace(std::move(knownNamespace))
{}

TXmlScanner::~TXmlScanner() = default;

const TXmlScanner::Name& TXmlScanner::knownName(QByteArrayView utf8)
{
    auto found = m_names.find(utf8);
    if (found == m_names.end()) {
        QByteArray core = toCore(utf8);
        const int code = nameCodeOf(core);
        found = m_names.emplace(utf8.toByteArray(), Name{std::move(core), code}).first;
    }
    return found->second;
}

int TXmlScanner::nameCodeOf(const QByteArray& name) const
{
    return int(m_knownNames.indexOf(name)) + 1;
}

void TXmlScanner::parseFile(const QString& fileName, Handler& handler)
{
    parseFile(QFile::encodeName(fileName), handler);
}

void TXmlScanner::parseFile(const QByteArray& encodedName, Handler& handler)
{
    // Tens of thousands of files are read in a row, into one buffer. A file larger than the
    // parser takes is not read at all.
    if (Platform::readWholeFile(encodedName, m_document, maxDocumentSize))
        parseBuffer(m_document, handler, encodedName);
    releaseIfLarge(m_document);
}

void TXmlScanner::prepareForThreads()
{
    // Its first call sets up libxml2's global state without a lock; later ones do nothing.
    xmlInitParser();
}

void TXmlScanner::parseBuffer(QByteArrayView document, Handler& handler, const QByteArray& baseName)
{
    if (document.isEmpty() || document.size() > maxDocumentSize)
        return;
    xmlInitParser();
    silenceLibxml2();

    // Documents full of names never seen again would grow the table without end.
    if (m_names.size() > maxKeptNames)
        m_names.clear();

    QByteArrayView input = document;
    const char* encoding = nullptr; // libxml2 detects it, from the declaration or the bytes
    int options = parseOptions;
    const Decoding decoding = decodingOf(document);
    // UTF-8, and a Windows-1250 document once it is UTF-8, goes to libxml2 without an
    // encoding to convert from: no conversion, and the place where a piece ends is exact
    // (with a converter libxml2 counts it short by what lies more than 32,000 bytes on).
    const bool utf8 = decoding != Decoding::AsLibxml2Detects;
    if (decoding == Decoding::Windows1250) {
        windows1250ToUtf8(document, m_utf8);
        input = m_utf8;
    }
    if (utf8)
        options |= XML_PARSE_IGNORE_ENC;
    // Piece by piece: after a fault that ends the root element early (a stray end tag),
    // libxml2 stops at the content that follows, and the parse goes on there.
    const bool asciiBased = !isUtf16Or32(input);
    qsizetype at = 0;
    while (at < input.size()) {
        const qint64 extraContentAt =
            parsePiece(input.sliced(at), handler, baseName, encoding,
                       at == 0 ? options : options | XML_PARSE_IGNORE_ENC);
        if (extraContentAt <= 0 || !asciiBased)
            break;
        at = nextPiece(input, at + qsizetype(extraContentAt), handler);
        if (at < input.size() && !encoding && !utf8) {
            // The rest carries no declaration: it is read in the encoding of the start.
            encoding = m_pieceEncoding.isEmpty() ? "UTF-8" : m_pieceEncoding.constData();
        }
    }
    releaseIfLarge(m_utf8);
    releaseIfLarge(m_text);
    // The name handed over last may have gone with the parse.
    setCurrent(PartKind::Text, s_noName, 0, {});
}

qint64 TXmlScanner::parsePiece(QByteArrayView input, Handler& handler, const QByteArray& baseName,
                               const char* encoding, int options)
{
    if (m_parser && m_parser->parser && xmlDictSize(m_parser->parser->dict) > maxDictionaryNames)
        m_parser.reset();
    if (!m_parser)
        m_parser = std::make_unique<XmlParserContext>();
    xmlParserCtxtPtr parser = m_parser->parser;
    if (!parser)
        return -1;
    XmlParseState state;
    state.scanner = this;
    state.handler = &handler;
    parser->_private = &state;
    m_parsing = &state;
    const char* base = baseName.isEmpty() ? nullptr : baseName.constData();
    m_parser->read(input, base, encoding, options);
    // Text still pending here was cut off by the end of the file inside an element: a
    // well-formed document ends with its root's end tag. It is not delivered.
    if (!encoding && parser->encoding)
        m_pieceEncoding = reinterpret_cast<const char*>(parser->encoding);
    else if (!encoding)
        m_pieceEncoding.clear();
    parser->_private = nullptr;
    m_parsing = nullptr;
    // A piece that does not start with an element is passed over up to its next tag.
    if (state.noRootElement && state.extraContentAt < 0)
        return 1;
    return state.extraContentAt;
}

qsizetype TXmlScanner::nextPiece(QByteArrayView input, qsizetype at, Handler& handler)
{
    while (at < input.size()) {
        const qsizetype tag = input.indexOf('<', at);
        if (tag < 0)
            return input.size();
        if (tag + 1 >= input.size() || input[tag + 1] != '/')
            return tag;
        // An end tag with no element open: libxml2 reads none, the reader still sees it.
        qsizetype nameEnd = tag + 2;
        while (nameEnd < input.size() && !isXmlBlank(input[nameEnd]) && input[nameEnd] != '>' &&
               input[nameEnd] != '<' && nameEnd - tag < maxReferenceLength)
            ++nameEnd;
        QByteArray name = toCore(input.sliced(tag + 2, nameEnd - tag - 2));
        const int code = nameCodeOf(name);
        setCurrent(PartKind::EndTag, name, code, {});
        handler.onPart(*this);
        setCurrent(PartKind::Text, s_noName, 0, {});
        const qsizetype close = input.indexOf('>', nameEnd);
        at = close < 0 ? input.size() : close + 1;
    }
    return at;
}

void TXmlScanner::setCurrent(PartKind kind, const QByteArray& name, int nameCode,
                             QByteArray content)
{
    m_kind = kind;
    m_name = &name;
    m_nameCode = nameCode;
    m_content = std::move(content);
}

bool TXmlScanner::isKnownNamespace(const char* uri) const
{
    return QByteArrayView(uri).startsWith(m_knownNamespace);
}

QByteArray TXmlScanner::attribute(QByteArrayView attributeName) const
{
    QByteArray value;
    return attributeInto(attributeName, value) ? value : QByteArray();
}

bool TXmlScanner::attributeInto(QByteArrayView attributeName, QByteArray& value) const
{
    return m_parsing && m_parsing->tagAttribute(attributeName, value);
}

} // namespace Viewer
