#include "xmlscanner.h"

#include "windows1250.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

namespace Viewer {

namespace {

// No network, no external DTD or entity (no XML_PARSE_NOENT, DTDLOAD, DTDATTR, DTDVALID),
// no recovery past a fault, blank text kept (it matters inside "ptext"), no messages.
constexpr int parseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

bool isXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

// UTF-8 from libxml2 into the core's Windows-1250.
QByteArray toCore(const char* utf8, qsizetype size)
{
    const QByteArrayView bytes(utf8, size);
    if (isAscii(bytes))
        return bytes.toByteArray();
    return Platform::toWindows1250(QString::fromUtf8(bytes));
}

// An ASCII text is the same in both: it keeps its buffer instead of being copied.
QByteArray toCore(QByteArray&& utf8)
{
    if (isAscii(utf8))
        return std::move(utf8);
    return Platform::toWindows1250(QString::fromUtf8(utf8));
}

QByteArray toCore(const xmlChar* utf8)
{
    if (!utf8)
        return {};
    const auto* text = reinterpret_cast<const char*>(utf8);
    return toCore(text, qsizetype(qstrlen(text)));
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

} // namespace

// Collects the parts while libxml2 parses; reached from the callbacks through the parser
// context's _private, which libxml2 also hands to the contexts in which it parses the
// replacement text of internal entities.
struct XmlParseState {
    std::vector<TXmlScanner::Part>* parts;
    // Adjacent character data (split by libxml2 at references and buffer ends) is one part.
    QByteArray pendingText;
    // libxml2 reports <name/> as a start and an end; the end is not a part of its own.
    bool endOfEmptyTag = false;
    // Each element and attribute name converted once per document: a document repeats a few
    // names thousands of times, and a buffer for every occurrence was a large part of the load.
    // libxml2 hands out a name from its dictionary, the same pointer each time; the text is
    // compared as well, so that another name at a reused address is never taken for it.
    struct Name {
        QByteArray utf8;
        QByteArray core;
    };
    QHash<const xmlChar*, Name> names;

    QByteArray name(const xmlChar* prefix, const xmlChar* localName)
    {
        if (prefix || !localName)
            return qualifiedName(prefix, localName);
        const auto* text = reinterpret_cast<const char*>(localName);
        Name& known = names[localName];
        if (known.utf8.isNull() || qstrcmp(known.utf8.constData(), text) != 0)
            known = {QByteArray(text), toCore(localName)};
        return known.core;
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

    void flushText()
    {
        if (pendingText.isEmpty())
            return;
        parts->push_back({TXmlScanner::PartKind::Text, {}, toCore(std::move(pendingText)), {}});
        pendingText.clear();
    }

    void add(TXmlScanner::PartKind kind, QByteArray name, QByteArray content = {})
    {
        flushText();
        parts->push_back({kind, std::move(name), std::move(content), {}});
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
        state.add(empty ? TXmlScanner::PartKind::EmptyTag : TXmlScanner::PartKind::StartTag,
                  state.name(prefix, localName));
        state.endOfEmptyTag = empty;

        auto& list = state.parts->back().attributes;
        for (int i = 0; i < namespaceCount; ++i) {
            const xmlChar* nsPrefix = namespaces[2 * i];
            list.emplace_back(nsPrefix ? "xmlns:" + toCore(nsPrefix) : QByteArray("xmlns"),
                              toCore(namespaces[2 * i + 1]));
        }
        // Defaulted attributes come from an ATTLIST, not from the tag: left out.
        for (int i = 0; i < attributeCount - defaultedCount; ++i) {
            const xmlChar* const* attribute = attributes + 5 * i;
            const auto* begin = reinterpret_cast<const char*>(attribute[3]);
            const auto* end = reinterpret_cast<const char*>(attribute[4]);
            QByteArray utf8(begin, end - begin);
            // Without entity substitution libxml2 leaves "&name;" and "&#38;" in the value
            // for the tree builder to resolve; this resolves them the same way, internal
            // entities only.
            if (utf8.contains('&')) {
                xmlChar* decoded = xmlStringDecodeEntities(
                    parser, reinterpret_cast<const xmlChar*>(utf8.constData()), XML_SUBSTITUTE_REF,
                    0, 0, 0);
                if (decoded) {
                    utf8 = reinterpret_cast<const char*>(decoded);
                    xmlFree(decoded);
                }
            }
            QByteArray value = toCore(std::move(utf8));
            std::replace_if(value.begin(), value.end(), isXmlBlank, ' ');
            list.emplace_back(state.name(attribute[1], attribute[0]), std::move(value));
        }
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
        state.add(TXmlScanner::PartKind::EndTag, state.name(prefix, localName));
    }

    static void characters(void* context, const xmlChar* text, int size)
    {
        if (stopped(context))
            return;
        XmlParseState& state = of(context);
        state.endOfEmptyTag = false;
        state.pendingText.append(reinterpret_cast<const char*>(text), size);
    }

    static void cdata(void* context, const xmlChar* text, int size)
    {
        if (stopped(context))
            return;
        of(context).add(TXmlScanner::PartKind::CData, {},
                        toCore(reinterpret_cast<const char*>(text), size));
    }

    static void comment(void* context, const xmlChar* text)
    {
        if (stopped(context))
            return;
        of(context).add(TXmlScanner::PartKind::Comment, {}, toCore(text));
    }

    static void processingInstruction(void* context, const xmlChar* target, const xmlChar* data)
    {
        if (stopped(context))
            return;
        of(context).add(TXmlScanner::PartKind::ProcessingInstruction, toCore(target), toCore(data));
    }

    static void internalSubset(void* context, const xmlChar* name, const xmlChar* externalId,
                               const xmlChar* systemId)
    {
        // libxml2's own handler keeps the declarations, which internal entities need.
        xmlSAX2InternalSubset(context, name, externalId, systemId);
        of(context).add(TXmlScanner::PartKind::DocumentType, toCore(name));
    }

    static void reference(void*, const xmlChar*) {}
    static void ignoreError(void*, xmlErrorPtr) {}
};

void TXmlScanner::loadFromFile(const QString& fileName)
{
    m_parts.clear();
    startScan();
    // Opening a FIFO or a device would block or never end; such an entry is not a file that
    // can be read.
    if (!QFileInfo(fileName).isFile())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray document = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    loadFromBuffer(document, QFile::encodeName(fileName));
}

void TXmlScanner::loadFromBuffer(QByteArrayView document, const QByteArray& baseName)
{
    m_parts.clear();
    startScan();
    if (document.isEmpty() || document.size() > INT_MAX)
        return;

    xmlInitParser();
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        return;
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
    *parser->sax = handler;

    XmlParseState state{&m_parts, {}, false, {}};
    m_parts.reserve(std::size_t(document.size() / 32));
    parser->_private = &state;
    const char* encoding = isUndeclaredWindows1250(document) ? "windows-1250" : nullptr;
    xmlDocPtr doc = xmlCtxtReadMemory(parser, document.data(), int(document.size()),
                                      baseName.isEmpty() ? nullptr : baseName.constData(), encoding,
                                      parseOptions);
    // Text still pending here was cut off by a fault (a well-formed document ends with its
    // root's end tag): it is not delivered.
    if (doc)
        xmlFreeDoc(doc);
    xmlFreeParserCtxt(parser);
}

void TXmlScanner::startScan()
{
    m_next = 0;
    m_current = nullptr;
    m_content.clear();
}

bool TXmlScanner::scan()
{
    while (m_next < m_parts.size()) {
        const Part& part = m_parts[m_next++];
        if (part.kind == PartKind::Text && m_normalize) {
            m_content = normalized(part.content);
            if (m_content.isEmpty())
                continue;
        } else {
            m_content = part.content;
        }
        m_current = &part;
        return true;
    }
    m_current = nullptr;
    m_content.clear();
    return false;
}

QByteArray TXmlScanner::attribute(QByteArrayView attributeName) const
{
    for (const auto& [attrName, value] : m_current->attributes) {
        if (attrName == attributeName)
            return value;
    }
    return {};
}

} // namespace Viewer
