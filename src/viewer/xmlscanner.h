// TXmlScanner: the parts of one XML document in document order, as the DASTA reader steps
// through them: tags, end tags, text and CDATA, with character references and the five
// predefined entities replaced and all names and texts in Windows-1250.
//
// The whole document is parsed by libxml2 in one go. Its declared encoding decides how it is
// decoded (UTF-8 when none is declared and the bytes are UTF-8); a document declared as
// Windows-1250, one that declares nothing and is not UTF-8, and one whose encoding libxml2
// does not know are decoded by the program's own Windows-1250 table, which maps every byte.
// Each character that Windows-1250 cannot hold becomes "?"; a byte that is not UTF-8 in a
// document read as UTF-8 stays as it is.
//
// Lenient, bounded and silent: a fault does not end the document (libxml2 recovers, and after
// a stray end tag that closes the root element early the rest is read on, the end tags that
// find nothing open handed over as end tags); an end tag goes by the name written in it,
// whatever element it closes. An unescaped "&" or "<" in a text stays in it. Entities
// declared in the document are never expanded: a reference to one, like a reference to an
// undeclared entity, stays as written. Nothing is loaded from the network or from an external
// DTD or entity. A text, CDATA section or attribute value longer than MaxValueLength is cut
// there. Nothing is written to standard error.
//
// The parts go to a Handler while libxml2 reports them (parseFile, parseBuffer); no part is
// kept, so a handler copies what it needs of a part during onPart().
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHashFunctions>
#include <QString>
#include <memory>
#include <unordered_map>

namespace Viewer {

struct XmlParseState;
struct XmlParserContext;
struct XmlParserContext;

class TXmlScanner {
public:
    enum class PartKind {
        Comment,
        ProcessingInstruction,
        DocumentType,
        StartTag,
        EmptyTag, // <name/>: no end tag follows
        EndTag,
        Text,
        CData,
    };

    // Receives the parts of a document in document order. During onPart() the scanner's
    // partKind(), name(), nameCode(), content() and attribute() describe the part handed over.
    class Handler {
    public:
        virtual void onPart(TXmlScanner& scanner) = 0;

    protected:
        ~Handler() = default;
    };

    // `knownNames` are the tag names the user tells apart by nameCode(). An element in a
    // namespace whose URI starts with `knownNamespace` goes by its local name, whatever prefix
    // the document binds to that namespace; one in any other namespace is not known.
    explicit TXmlScanner(QByteArrayList knownNames = {}, QByteArray knownNamespace = {});
    ~TXmlScanner();

    // Reads the whole file and hands its parts to `handler`. A file that cannot be read
    // (missing, unreadable, or not a regular file) has no parts; nothing is reported.
    void parseFile(const QString& fileName, Handler& handler);
    // The same for a file name as the file system has it (any bytes, not only UTF-8).
    void parseFile(const QByteArray& encodedName, Handler& handler);

    // Readies libxml2 for scanners on several threads: called once on one thread before
    // they parse on others. A scanner is used by one thread at a time.
    static void prepareForThreads();

    // Hands the parts of `document` to `handler`. `baseName` is the document's own name,
    // against which libxml2 would resolve relative references; nothing is ever loaded from it.
    void parseBuffer(QByteArrayView document, Handler& handler, const QByteArray& baseName = {});

    // While on (the start), a text part comes with leading and trailing blanks, tabs, CR and
    // LF removed and every inner run of them turned into one blank, and a text part that
    // becomes empty is passed over. While off, text comes unchanged. CDATA never changes.
    // A handler may switch it: the change holds from the next text on.
    void setNormalize(bool on) { m_normalize = on; }
    [[nodiscard]] bool normalize() const { return m_normalize; }

    // The part being handed over; valid during Handler::onPart() only.
    [[nodiscard]] PartKind partKind() const { return m_kind; }
    // The qualified name of a tag or end tag as written (prefix included); the target of a
    // processing instruction; the root name of a document-type declaration.
    [[nodiscard]] const QByteArray& name() const { return *m_name; }
    // For a tag or end tag in no namespace or in a known one whose local name is one of the
    // known names: 1 + its position among them. 0 for a tag of another namespace, for any
    // other name (a prefix that nothing binds stays part of the name) and for any other part.
    [[nodiscard]] int nameCode() const { return m_nameCode; }
    // The text of a text, CDATA, comment or processing-instruction part.
    [[nodiscard]] const QByteArray& content() const { return m_content; }
    // The value of the current tag's attribute of exactly this name, each tab, CR and LF
    // turned into a blank; empty when the tag has no such attribute. Outside onPart() always
    // empty: the value is read from libxml2's buffers, which live only during the call.
    [[nodiscard]] QByteArray attribute(QByteArrayView attributeName) const;
    // The same into `value`, whose buffer is used again (for a reader that copies the value
    // and asks for many); false, and `value` as it was, when the tag has no such attribute.
    bool attributeInto(QByteArrayView attributeName, QByteArray& value) const;

private:
    friend struct XmlParseState;

    // A name as the core has it, and its nameCode().
    struct Name {
        QByteArray core;
        int code;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(QByteArrayView name) const noexcept { return qHash(name); }
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(QByteArrayView a, QByteArrayView b) const noexcept { return a == b; }
    };

    [[nodiscard]] const Name& knownName(QByteArrayView utf8);
    [[nodiscard]] int nameCodeOf(const QByteArray& name) const;
    [[nodiscard]] bool isKnownNamespace(const char* uri) const;
    // Sets the current part; `name` must outlive it.
    void setCurrent(PartKind kind, const QByteArray& name, int nameCode, QByteArray content);
    // Parses `input` (the rest of a document) up to its end or to content after its root
    // element; returns the byte offset of that content in `input`, or -1.
    qint64 parsePiece(QByteArrayView input, Handler& handler, const QByteArray& baseName,
                      const char* encoding, int options);
    // From `at`, the start of the next piece: end tags before it are handed over, other text
    // passed over.
    qsizetype nextPiece(QByteArrayView input, qsizetype at, Handler& handler);

    QByteArrayList m_knownNames;
    QByteArray m_knownNamespace;
    // Each element and attribute name met, converted once for all the documents this scanner
    // reads: they repeat a few names thousands of times. A node-based map, so that the name
    // handed over stays in place while attribute names are added.
    std::unordered_map<QByteArray, Name, NameHash, NameEqual> m_names;
    // The file being parsed, and its UTF-8 form when the scanner decodes it; their buffers
    // are kept for the next file unless a large file made them large.
    QByteArray m_document;
    QByteArray m_utf8;
    // The text parts, converted one after the other into this buffer.
    QByteArray m_text;
    // The encoding libxml2 found at the start of the document, for the pieces after it.
    QByteArray m_pieceEncoding;
    // One libxml2 parser for every piece of every document: making a new one costs about as
    // much as parsing a small document, and its dictionary keeps the names met.
    std::unique_ptr<XmlParserContext> m_parser;
    // While parsing: what libxml2 reported of the tag handed over, whose attributes are
    // converted only when asked for.
    XmlParseState* m_parsing = nullptr;
    PartKind m_kind = PartKind::Text;
    const QByteArray* m_name = &s_noName;
    int m_nameCode = 0;
    QByteArray m_content;
    bool m_normalize = true;

    inline static const QByteArray s_noName;
};

} // namespace Viewer
