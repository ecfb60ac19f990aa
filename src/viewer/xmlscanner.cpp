#include "xmlscanner.h"

#include "windows1250.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace Viewer {

namespace {

// No network, no external DTD or entity (no XML_PARSE_NOENT, DTDLOAD, DTDATTR, DTDVALID),
// no recovery past a fault, blank text kept (it matters inside "ptext"), no messages.
constexpr int parseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// DASTA has about a hundred names.
constexpr std::size_t maxKeptNames = 10000;

bool isXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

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

// The character of the two- or three-byte UTF-8 sequence at `at`, which then steps over it;
// 0 for anything else (a sequence of four bytes, an overlong form, a surrogate, a cut-off
// sequence), and `at` stays.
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
    return 0;
}

// UTF-8 from libxml2 into the core's Windows-1250: what Platform::toWindows1250 makes of
// QString::fromUtf8, without the UTF-16 text in between. Texts that Qt's decoder treats
// apart (a byte-order mark at the start, which it drops; characters beyond U+FFFF; malformed
// sequences) take that way itself.
QByteArray toCore(QByteArrayView utf8)
{
    const auto viaUtf16 = [&] {
        return Platform::toWindows1250(QString::fromUtf8(utf8));
    };
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return viaUtf16();
    QByteArray core(utf8.size(), Qt::Uninitialized); // never longer than the UTF-8
    char* out = core.data();
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = in + utf8.size();
    while (in != end) {
        if (*in < 0x80) {
            *out++ = static_cast<char>(*in++);
            continue;
        }
        const char16_t character = decodeSequence(in, end);
        if (character == 0)
            return viaUtf16();
        *out++ = windows1250Of(character);
    }
    core.truncate(out - core.constData());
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

QByteArray normalized(const QByteArray& text)
{
    // Most texts are a value without any blank or only the indentation between two tags:
    // neither needs a buffer of its own.
    if (std::none_of(text.begin(), text.end(), isXmlBlank))
        return text;
    if (std::all_of(text.begin(), text.end(), isXmlBlank))
        return {};
    QByteArray result;
    result.reserve(text.size());
    bool blankPending = false;
    for (const char c : text) {
        if (isXmlBlank(c)) {
            blankPending = !result.isEmpty();
            continue;
        }
        if (blankPending)
            result += ' ';
        blankPending = false;
        result += c;
    }
    return result;
}

// normalized(toCore(utf8)), without converting a text of blanks only (the indentation
// between tags), which normalises to nothing.
QByteArray normalizedCore(QByteArrayView utf8)
{
    if (std::all_of(utf8.begin(), utf8.end(), isXmlBlank))
        return {};
    return normalized(toCore(utf8));
}

// A document without a byte-order mark and without a declared encoding counts as UTF-8.
// When its bytes are not UTF-8 at all it is a single-byte file of this program's own kind,
// and reading it as Windows-1250 keeps it instead of stopping at its first Czech letter.
bool isUndeclaredWindows1250(QByteArrayView document)
{
    if (document.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(document[0]);
        const auto b1 = static_cast<unsigned char>(document[1]);
        // Byte-order marks and the zero bytes of UTF-16 and UTF-32: libxml2 knows these.
        if (b0 == 0xEF || b0 == 0xFE || b0 == 0xFF || b0 == 0 || b1 == 0)
            return false;
    }
    if (document.startsWith("<?xml")) {
        const qsizetype end = document.indexOf("?>");
        const QByteArrayView declaration = end < 0 ? document : document.first(end);
        if (declaration.contains("encoding"))
            return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(document);
    return decoder.hasError();
}

// Reads `fd` to its end into `contents`. The buffer starts a byte larger than the size the
// file had, so that the end shows without growing it.
bool readToEnd(int fd, qsizetype expectedSize, QByteArray& contents)
{
    contents.resize(expectedSize + 1);
    qsizetype size = 0;
    while (true) {
        if (size == contents.size())
            contents.resize(2 * size);
        const ssize_t got = ::read(fd, contents.data() + size, std::size_t(contents.size() - size));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        size += got;
    }
    contents.resize(size);
    return true;
}

// The whole file into `contents`; false when it cannot be read. Just an open, an fstat and
// the reads: tens of thousands of files are read in a row.
bool readWholeFile(const QByteArray& encodedName, QByteArray& contents)
{
    // Opening a FIFO or a device would block or never end; such an entry is not a file that
    // can be read. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(encodedName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool read = regular && readToEnd(fd, qsizetype(info.st_size), contents);
    ::close(fd);
    return read;
}

} // namespace

// Hands the parts to the handler while libxml2 parses; reached from the callbacks through the
// parser context's _private, which libxml2 also hands to the contexts in which it parses the
// replacement text of internal entities.
struct XmlParseState {
    using PartKind = TXmlScanner::PartKind;

    TXmlScanner* scanner;
    TXmlScanner::Handler* handler;
    // Adjacent character data (split by libxml2 at references and buffer ends) is one part.
    // The buffer is kept from text to text.
    QByteArray pendingText;
    // libxml2 reports <name/> as a start and an end; the end is not a part of its own.
    bool endOfEmptyTag = false;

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

    // After a fault libxml2 goes on scanning without reporting, except for some character
    // data; nothing after the fault may become a part.
    static bool stopped(void* context)
    {
        return static_cast<xmlParserCtxtPtr>(context)->disableSAX != 0;
    }

    void handOver(PartKind kind, const QByteArray& name, int nameCode, QByteArray content)
    {
        scanner->setCurrent(kind, name, nameCode, std::move(content));
        handler->onPart(*scanner);
    }

    void handOverTag(PartKind kind, const xmlChar* prefix, const xmlChar* localName)
    {
        if (prefix || !localName) {
            otherName = qualifiedName(prefix, localName);
            handOver(kind, otherName, scanner->nameCodeOf(otherName), {});
            return;
        }
        const TXmlScanner::Name& known = knownName(localName);
        handOver(kind, known.core, known.code, {});
    }

    void handOverText()
    {
        if (pendingText.isEmpty())
            return;
        QByteArray text = scanner->normalize() ? normalizedCore(pendingText) : toCore(pendingText);
        pendingText.resize(0);
        if (!text.isEmpty())
            handOver(PartKind::Text, TXmlScanner::s_noName, 0, std::move(text));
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

    QByteArray tagAttributeValue(int i) const
    {
        if (i < tag.namespaceCount)
            return toCore(tag.namespaces[2 * i + 1]);
        const xmlChar* const* attribute = tag.attributes + 5 * (i - tag.namespaceCount);
        const auto* begin = reinterpret_cast<const char*>(attribute[3]);
        const auto* end = reinterpret_cast<const char*>(attribute[4]);
        const QByteArrayView written(begin, end - begin);
        QByteArray value =
            written.contains('&') ? toCore(withReferencesResolved(written)) : toCore(written);
        std::replace_if(value.begin(), value.end(), isXmlBlank, ' ');
        return value;
    }

    // Without entity substitution libxml2 leaves "&name;" and "&#38;" in an attribute value
    // for the tree builder to resolve; this resolves them the same way, internal entities
    // only.
    QByteArray withReferencesResolved(QByteArrayView written) const
    {
        QByteArray utf8 = written.toByteArray();
        xmlChar* decoded =
            xmlStringDecodeEntities(tag.parser, reinterpret_cast<const xmlChar*>(utf8.constData()),
                                    XML_SUBSTITUTE_REF, 0, 0, 0);
        if (decoded) {
            utf8 = reinterpret_cast<const char*>(decoded);
            xmlFree(decoded);
        }
        return utf8;
    }

    QByteArray tagAttribute(QByteArrayView name)
    {
        for (int i = 0; i < tagAttributeCount(); ++i) {
            if (tagAttributeName(i) == name)
                return tagAttributeValue(i);
        }
        return {};
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar* /*uri*/, int namespaceCount, const xmlChar** namespaces,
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
        state.tag = {parser, namespaceCount, namespaces, attributeCount - defaultedCount,
                     attributes};
        state.handOverTag(empty ? PartKind::EmptyTag : PartKind::StartTag, prefix, localName);
        state.tag = {};
        state.endOfEmptyTag = empty;
    }

    static void endElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                           const xmlChar* /*uri*/)
    {
        if (stopped(context))
            return;
        XmlParseState& state = of(context);
        if (state.endOfEmptyTag) {
            state.endOfEmptyTag = false;
            return;
        }
        state.handOverText();
        state.handOverTag(PartKind::EndTag, prefix, localName);
    }

    static void characters(void* context, const xmlChar* text, int size)
    {
        if (stopped(context))
            return;
        XmlParseState& state = of(context);
        state.endOfEmptyTag = false;
        // Straight into the buffer kept from text to text: an append goes a long way round.
        const qsizetype at = state.pendingText.size();
        state.pendingText.resize(at + size);
        std::memcpy(state.pendingText.data() + at, text, std::size_t(size));
    }

    static void cdata(void* context, const xmlChar* text, int size)
    {
        if (stopped(context))
            return;
        of(context).add(PartKind::CData, TXmlScanner::s_noName,
                        toCore(QByteArrayView(reinterpret_cast<const char*>(text), size)));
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

    static void internalSubset(void* context, const xmlChar* name, const xmlChar* externalId,
                               const xmlChar* systemId)
    {
        // libxml2's own handler keeps the declarations, which internal entities need.
        xmlSAX2InternalSubset(context, name, externalId, systemId);
        XmlParseState& state = of(context);
        state.otherName = toCore(name);
        state.add(PartKind::DocumentType, state.otherName);
    }

    static void reference(void*, const xmlChar*) {}
    static void ignoreError(void*, xmlErrorPtr) {}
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
    handler.serror = &XmlParseState::ignoreError;
    handler.warning = nullptr;
    handler.error = nullptr;
    handler.fatalError = nullptr;
    return handler;
}

} // namespace

TXmlScanner::TXmlScanner(QByteArrayList knownNames) : m_knownNames(std::move(knownNames)) {}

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
    const QByteArray encodedName = QFile::encodeName(fileName);
    if (readWholeFile(encodedName, m_document))
        parseBuffer(m_document, handler, encodedName);
}

void TXmlScanner::parseBuffer(QByteArrayView document, Handler& handler, const QByteArray& baseName)
{
    if (document.isEmpty() || document.size() > INT_MAX)
        return;

    xmlInitParser();
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        return;
    *parser->sax = saxHandler();

    // Documents full of names never seen again would grow the table without end.
    if (m_names.size() > maxKeptNames)
        m_names.clear();
    XmlParseState state{this, &handler, {}, false, {}, {}};
    parser->_private = &state;
    m_parsing = &state;
    const char* encoding = isUndeclaredWindows1250(document) ? "windows-1250" : nullptr;
    xmlDocPtr doc = xmlCtxtReadMemory(parser, document.data(), int(document.size()),
                                      baseName.isEmpty() ? nullptr : baseName.constData(), encoding,
                                      parseOptions);
    // Text still pending here was cut off by a fault (a well-formed document ends with its
    // root's end tag): it is not delivered.
    if (doc)
        xmlFreeDoc(doc);
    xmlFreeParserCtxt(parser);
    m_parsing = nullptr;
    // The name handed over last may have gone with `state`.
    setCurrent(PartKind::Text, s_noName, 0, {});
}

void TXmlScanner::setCurrent(PartKind kind, const QByteArray& name, int nameCode,
                             QByteArray content)
{
    m_kind = kind;
    m_name = &name;
    m_nameCode = nameCode;
    m_content = std::move(content);
}

QByteArray TXmlScanner::attribute(QByteArrayView attributeName) const
{
    return m_parsing ? m_parsing->tagAttribute(attributeName) : QByteArray();
}

} // namespace Viewer
