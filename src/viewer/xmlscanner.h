// TXmlScanner: the parts of one XML document in document order, as the DASTA reader steps
// through them: tags, end tags, text and CDATA, with entity and character references
// replaced and all names and texts in Windows-1250.
//
// The whole document is parsed by libxml2 when it is loaded. Its declared encoding decides
// how it is decoded (UTF-8 when none is declared; see load()); each character that
// Windows-1250 cannot hold becomes "?". The parser never touches the network and never
// loads an external entity or DTD: a reference to an external entity delivers nothing.
// A document that is not well-formed delivers the parts before its first fault and nothing
// after it.
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace Viewer {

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

    // Reads the whole file and parses it. A file that cannot be read (missing, unreadable,
    // or not a regular file) leaves an empty document; nothing is reported.
    void loadFromFile(const QString& fileName);

    // Parses `document`. `baseName` is the document's own name, against which libxml2 would
    // resolve relative references; nothing is ever loaded from it.
    void loadFromBuffer(QByteArrayView document, const QByteArray& baseName = {});

    // While on (the start), a text part comes with leading and trailing blanks, tabs, CR and
    // LF removed and every inner run of them turned into one blank, and a text part that
    // becomes empty is passed over. While off, text comes unchanged. CDATA never changes.
    void setNormalize(bool on) { m_normalize = on; }
    [[nodiscard]] bool normalize() const { return m_normalize; }

    // Back to the start of the document.
    void startScan();
    // Steps to the next part; false at the end of the document (and after it).
    bool scan();

    // The current part; valid after scan() returned true.
    [[nodiscard]] PartKind partKind() const { return m_current->kind; }
    // The qualified name of a tag or end tag as written (prefix included); the target of a
    // processing instruction; the root name of a document-type declaration.
    [[nodiscard]] const QByteArray& name() const { return m_current->name; }
    // The text of a text, CDATA, comment or processing-instruction part.
    [[nodiscard]] const QByteArray& content() const { return m_content; }
    // The value of the current tag's attribute of exactly this name, each tab, CR and LF
    // turned into a blank; empty when the tag has no such attribute.
    [[nodiscard]] QByteArray attribute(QByteArrayView attributeName) const;

private:
    friend struct XmlParseState;

    struct Part {
        PartKind kind;
        QByteArray name;
        QByteArray content;
        std::vector<std::pair<QByteArray, QByteArray>> attributes;
    };

    std::vector<Part> m_parts;
    std::size_t m_next = 0;
    const Part* m_current = nullptr;
    QByteArray m_content;
    bool m_normalize = true;
};

} // namespace Viewer
