// TViewerReader: the reader of DASTA XML files. Only the patient, the sender, results with
// their unit, limits, material and text lines, and text reports are read; every other
// element is passed over.

#include "viewer/textops.h"
#include "viewer/viewerreader.h"
#include "viewer/xmlscanner.h"

#include <QFile>
#include <iterator>
#include <utility>
#include <vector>

namespace Viewer {

namespace {

// A to Z only: the sender-type code as part of a file label.
QByteArray asciiLower(QByteArrayView text)
{
    QByteArray result = text.toByteArray();
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return result;
}

// Lines split at CR LF, CR or LF; a break at the very end makes no empty last line, and an
// empty text has no lines.
QByteArrayList splitLines(QByteArrayView text)
{
    QByteArrayList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(text.sliced(start, i - start).toByteArray());
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.sliced(start).toByteArray());
    return lines;
}

// The namespaces of DASTA 4 ("urn:cz-mzcr:ns:dasta:ds4:ds_dasta", "...:ds_ip", ...): their
// elements are read under any prefix, those of other namespaces (an embedded XHTML text, a
// signature) are passed over.
constexpr char dastaNamespace[] = "urn:cz-mzcr:ns:dasta:";

} // namespace

// The elements the reader acts on. Other stands for every other name, and for no element.
enum class TViewerReader::XmlTag : unsigned char {
    Other,
    Dasta,
    Is,
    A,
    Ip,
    Rodcis,
    Jmeno,
    Prijmeni,
    TitulPred,
    V,
    Z,
    Vr,
    Nazvy,
    NazevLclp,
    Vrn,
    Hodnota,
    S4,
    S5,
    Vrx,
    Vrr,
    HodnotaNt,
    Ptext,
};

// Steps the reader through one document's parts while libxml2 reports them.
class TViewerReader::XmlPartHandler final : public TXmlScanner::Handler {
public:
    explicit XmlPartHandler(TViewerReader& reader) : m_reader(reader) {}

    // The scanner's known names: a tag's nameCode() is then its XmlTag.
    static QByteArrayList tagNames()
    {
        constexpr std::pair<XmlTag, const char*> names[] = {
            {XmlTag::Dasta, "dasta"},
            {XmlTag::Is, "is"},
            {XmlTag::A, "a"},
            {XmlTag::Ip, "ip"},
            {XmlTag::Rodcis, "rodcis"},
            {XmlTag::Jmeno, "jmeno"},
            {XmlTag::Prijmeni, "prijmeni"},
            {XmlTag::TitulPred, "titul_pred"},
            {XmlTag::V, "v"},
            {XmlTag::Z, "z"},
            {XmlTag::Vr, "vr"},
            {XmlTag::Nazvy, "nazvy"},
            {XmlTag::NazevLclp, "nazev_lclp"},
            {XmlTag::Vrn, "vrn"},
            {XmlTag::Hodnota, "hodnota"},
            {XmlTag::S4, "s4"},
            {XmlTag::S5, "s5"},
            {XmlTag::Vrx, "vrx"},
            {XmlTag::Vrr, "vrr"},
            {XmlTag::HodnotaNt, "hodnota_nt"},
            {XmlTag::Ptext, "ptext"},
        };
        QByteArrayList list(qsizetype(std::size(names)));
        for (const auto& [tag, name] : names)
            list[int(tag) - 1] = name;
        return list;
    }

    void onPart(TXmlScanner& scanner) override
    {
        if (m_ended)
            return;
        const auto tag = XmlTag(scanner.nameCode());
        switch (scanner.partKind()) {
        case TXmlScanner::PartKind::StartTag:
            m_reader.xmlTag(tag);
            m_openElements.push_back(tag);
            break;
        case TXmlScanner::PartKind::EmptyTag:
            m_reader.xmlTag(tag);
            break;
        case TXmlScanner::PartKind::EndTag:
            // An end tag closes the innermost open element, whatever its name; one that
            // finds none open ends the document.
            m_ended = m_openElements.empty();
            if (!m_ended)
                m_openElements.pop_back();
            m_reader.xmlEndTag(tag);
            break;
        case TXmlScanner::PartKind::Text:
        case TXmlScanner::PartKind::CData:
            m_reader.xmlText(openElement(1), openElement(2), scanner.content());
            break;
        case TXmlScanner::PartKind::Comment:
        case TXmlScanner::PartKind::ProcessingInstruction:
        case TXmlScanner::PartKind::DocumentType:
            break;
        }
    }

private:
    // The open element `level` steps out from the innermost (1); Other where there is none.
    [[nodiscard]] XmlTag openElement(std::size_t level) const
    {
        const std::size_t depth = m_openElements.size();
        return depth >= level ? m_openElements[depth - level] : XmlTag::Other;
    }

    TViewerReader& m_reader;
    std::vector<XmlTag> m_openElements; // innermost last
    bool m_ended = false;               // the rest of the document is passed over
};

void TViewerReader::ReadXmlFile(const QString& fileName)
{
    ReadXmlFile(QFile::encodeName(fileName));
}

void TViewerReader::ReadXmlFile(const QByteArray& encodedName)
{
    if (!FXmlScanner)
        FXmlScanner = std::make_unique<TXmlScanner>(XmlPartHandler::tagNames(), dastaNamespace);
    FXmlScanner->setNormalize(true);
    XmlPartHandler handler(*this);
    FXmlScanner->parseFile(encodedName, handler);
}

void TViewerReader::xmlTag(XmlTag tag)
{
    const TXmlScanner& scanner = *FXmlScanner;
    switch (tag) {
    case XmlTag::Dasta:
        FSenderType = scanner.attribute("typ_odesm");
        FFileLabel = scanner.attribute("ozn_soub");
        break;
    case XmlTag::Ip:
        FFirstName.clear();
        FSurname.clear();
        FTitle.clear();
        FBirthNumber.clear();
        break;
    case XmlTag::V:
        openXmlReport("dat_vb", true); // every v is a report of its own
        break;
    case XmlTag::Z:
        openXmlReport("dat_ab", false); // a z of the same date joins the earlier one
        FHasText = true;
        break;
    case XmlTag::Vr:
        FValue.clear();
        FUnit.clear();
        FComponent.clear();
        FUpperLimit.clear();
        FLowerLimit.clear();
        FHasText = false;
        FTextLines.clear();
        FMaterial.clear();
        break;
    case XmlTag::Nazvy:
        FUnit = scanner.attribute("jednotka");
        FComponent = scanner.attribute("komponenta");
        FMaterial = scanner.attribute("system");
        break;
    case XmlTag::Vrx:
    case XmlTag::Vrr:
        FHasText = true;
        break;
    case XmlTag::Ptext:
        FTextLines.clear();
        // Line breaks of a text report are its lines.
        FXmlScanner->setNormalize(false);
        break;
    case XmlTag::Is:
        FSenderName.clear();
        break;
    default:
        break;
    }
}

void TViewerReader::openXmlReport(QByteArrayView dateAttribute, bool alwaysAdd)
{
    FReportDate = TranslateChars(FXmlScanner->attribute(dateAttribute), "-T:", "").left(12);
    FSenderLine =
        FSenderType + ' ' + FSenderName + "   /r" + asciiLower(FSenderType) + FFileLabel + ".xml/";
    // Patient and sender first, named or not: a report never lands at the top level.
    openPatientAndSender();
    FReportNode = tree().FindOrAddNode(FSenderNode, FReportDate, true, alwaysAdd);
}

void TViewerReader::xmlEndTag(XmlTag tag)
{
    if (tag == XmlTag::Ptext)
        FXmlScanner->setNormalize(true);
    else if (tag == XmlTag::Vr)
        addResultRecords();
    else if (tag == XmlTag::Z)
        closeTextReport();
}

void TViewerReader::xmlText(XmlTag element, XmlTag parent, const QByteArray& content)
{
    if (parent == XmlTag::Ip) {
        if (element == XmlTag::Rodcis)
            FBirthNumber = content;
        else if (element == XmlTag::Jmeno)
            FFirstName = content;
        else if (element == XmlTag::Prijmeni)
            FSurname = content;
        else if (element == XmlTag::TitulPred)
            FTitle = content;
    } else if (parent == XmlTag::Vr) {
        if (element == XmlTag::NazevLclp)
            FComponent = content;
    } else if (parent == XmlTag::Vrn) {
        if (element == XmlTag::Hodnota)
            FValue = content;
    } else if (element == XmlTag::S4) {
        FLowerLimit = content;
    } else if (element == XmlTag::S5) {
        FUpperLimit = content;
    } else if (parent == XmlTag::Vrx) {
        if (element == XmlTag::HodnotaNt)
            FTextLines.append(content);
    } else if (element == XmlTag::Ptext) {
        FTextLines = splitLines(content);
    } else if (parent == XmlTag::A && element == XmlTag::Jmeno) {
        FSenderName = content;
    }
}

} // namespace Viewer
