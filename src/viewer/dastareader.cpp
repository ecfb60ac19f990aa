// TViewerReader: the reader of DASTA XML files. Only the patient, the sender, results with
// their unit, limits, material and text lines, and text reports are read; every other
// element is passed over.

#include "textops.h"
#include "viewerreader.h"
#include "xmlscanner.h"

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

} // namespace

void TViewerReader::ReadXmlFile(const QString& fileName)
{
    m_elementPath.clear();
    TXmlScanner scanner;
    FXmlScanner = &scanner;
    struct Release {
        TXmlScanner*& scanner;
        ~Release() { scanner = nullptr; }
    } release{FXmlScanner};

    scanner.loadFromFile(fileName);
    scanner.setNormalize(true);
    scanner.startScan();
    ReadXmlElement({});
}

void TViewerReader::ReadXmlElement(const QByteArray& elementName)
{
    while (FXmlScanner->scan()) {
        switch (FXmlScanner->partKind()) {
        case TXmlScanner::PartKind::StartTag: {
            const QByteArray name = FXmlScanner->name();
            xmlTag(name);
            m_elementPath.append(name);
            ReadXmlElement(name);
            break;
        }
        case TXmlScanner::PartKind::EmptyTag:
            xmlTag(FXmlScanner->name());
            break;
        case TXmlScanner::PartKind::EndTag:
            // An end tag closes the innermost open level, whatever its name.
            if (!m_elementPath.isEmpty())
                m_elementPath.removeLast();
            xmlEndTag(FXmlScanner->name());
            return;
        case TXmlScanner::PartKind::Text:
        case TXmlScanner::PartKind::CData:
            xmlText(elementName, FXmlScanner->content());
            break;
        case TXmlScanner::PartKind::Comment:
        case TXmlScanner::PartKind::ProcessingInstruction:
        case TXmlScanner::PartKind::DocumentType:
            break;
        }
    }
}

void TViewerReader::xmlTag(const QByteArray& name)
{
    const TXmlScanner& scanner = *FXmlScanner;
    if (name == "dasta") {
        FSenderType = scanner.attribute("typ_odesm");
        FFileLabel = scanner.attribute("ozn_soub");
    } else if (name == "ip") {
        FFirstName.clear();
        FSurname.clear();
        FTitle.clear();
        FBirthNumber.clear();
    } else if (name == "v") {
        openXmlReport("dat_vb", true); // every v is a report of its own
    } else if (name == "z") {
        openXmlReport("dat_ab", false); // a z of the same date joins the earlier one
        FHasText = true;
    } else if (name == "vr") {
        FValue.clear();
        FUnit.clear();
        FComponent.clear();
        FUpperLimit.clear();
        FLowerLimit.clear();
        FHasText = false;
        FTextLines.clear();
        FMaterial.clear();
    } else if (name == "nazvy") {
        FUnit = scanner.attribute("jednotka");
        FComponent = scanner.attribute("komponenta");
        FMaterial = scanner.attribute("system");
    } else if (name == "vrx" || name == "vrr") {
        FHasText = true;
    } else if (name == "ptext") {
        FTextLines.clear();
        // Line breaks of a text report are its lines.
        FXmlScanner->setNormalize(false);
    } else if (name == "is") {
        FSenderName.clear();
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

void TViewerReader::xmlEndTag(const QByteArray& name)
{
    if (name == "ptext")
        FXmlScanner->setNormalize(true);
    else if (name == "vr")
        addResultRecords();
    else if (name == "z")
        closeTextReport();
}

void TViewerReader::xmlText(const QByteArray& elementName, const QByteArray& content)
{
    const qsizetype depth = m_elementPath.size();
    const QByteArray parent = depth >= 2 ? m_elementPath.at(depth - 2) : QByteArray();

    if (parent == "ip") {
        if (elementName == "rodcis")
            FBirthNumber = content;
        else if (elementName == "jmeno")
            FFirstName = content;
        else if (elementName == "prijmeni")
            FSurname = content;
        else if (elementName == "titul_pred")
            FTitle = content;
    } else if (parent == "vr") {
        if (elementName == "nazev_lclp")
            FComponent = content;
    } else if (parent == "vrn") {
        if (elementName == "hodnota")
            FValue = content;
    } else if (elementName == "s4") {
        FLowerLimit = content;
    } else if (elementName == "s5") {
        FUpperLimit = content;
    } else if (parent == "vrx") {
        if (elementName == "hodnota_nt")
            FTextLines.append(content);
    } else if (elementName == "ptext") {
        FTextLines = splitLines(content);
    } else if (parent == "a" && elementName == "jmeno") {
        FSenderName = content;
    }
}

} // namespace Viewer
