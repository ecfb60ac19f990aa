// TViewerReader: the reader of DASTA XML files. DastaParser records what the reader does
// with a file (dastasteps.h); here the steps are applied to the working fields and the tree.

#include "viewer/dastasteps.h"
#include "viewer/textops.h"
#include "viewer/viewerreader.h"

#include <QFile>
#include <utility>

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

// The fields that a text replaces; the reader's own fields.
constexpr std::pair<DastaStep, QByteArray TViewerReader::*> textFields[] = {
    {DastaStep::BirthNumber, &TViewerReader::FBirthNumber},
    {DastaStep::FirstName, &TViewerReader::FFirstName},
    {DastaStep::Surname, &TViewerReader::FSurname},
    {DastaStep::Title, &TViewerReader::FTitle},
    {DastaStep::Component, &TViewerReader::FComponent},
    {DastaStep::Value, &TViewerReader::FValue},
    {DastaStep::LowerLimit, &TViewerReader::FLowerLimit},
    {DastaStep::UpperLimit, &TViewerReader::FUpperLimit},
    {DastaStep::SenderName, &TViewerReader::FSenderName},
};

} // namespace

void TViewerReader::ReadXmlFile(const QString& fileName)
{
    ReadXmlFile(QFile::encodeName(fileName));
}

void TViewerReader::ReadXmlFile(const QByteArray& encodedName)
{
    FDastaParser.parseFile(encodedName, FDastaSteps);
    applyDastaSteps(FDastaSteps);
    FDastaSteps.clear();
}

void TViewerReader::applyDastaSteps(const DastaSteps& steps)
{
    steps.forEach(
        [this](DastaStep step, const DastaSteps::Values& values) { applyDastaStep(step, values); });
}

void TViewerReader::applyDastaStep(DastaStep step, const DastaSteps::Values& values)
{
    const QByteArrayView value = values[0];
    switch (step) {
    case DastaStep::FileStart:
        FSenderType = value.toByteArray();
        FFileLabel = values[1].toByteArray();
        break;
    case DastaStep::PatientStart:
        FFirstName.clear();
        FSurname.clear();
        FTitle.clear();
        FBirthNumber.clear();
        break;
    case DastaStep::ReportStart:
        openXmlReport(value, true); // every v is a report of its own
        break;
    case DastaStep::TextReportStart:
        openXmlReport(value, false); // a z of the same date joins the earlier one
        FHasText = true;
        break;
    case DastaStep::ResultStart:
        FValue.clear();
        FUnit.clear();
        FComponent.clear();
        FUpperLimit.clear();
        FLowerLimit.clear();
        FHasText = false;
        FTextLines.clear();
        FMaterial.clear();
        break;
    case DastaStep::ResultNames:
        FUnit = value.toByteArray();
        FComponent = values[1].toByteArray();
        FMaterial = values[2].toByteArray();
        break;
    case DastaStep::ResultTextStart:
        FHasText = true;
        break;
    case DastaStep::ReportTextStart:
        FTextLines.clear();
        break;
    case DastaStep::SenderStart:
        FSenderName.clear();
        break;
    case DastaStep::ResultEnd:
        addResultRecords();
        break;
    case DastaStep::TextReportEnd:
        closeTextReport();
        break;
    case DastaStep::ResultTextLine:
        FTextLines.append(value.toByteArray());
        break;
    case DastaStep::ReportText:
        FTextLines = splitLines(value);
        break;
    default:
        for (const auto& [textStep, field] : textFields) {
            if (textStep == step)
                this->*field = value.toByteArray();
        }
        break;
    }
}

void TViewerReader::openXmlReport(QByteArrayView date, bool alwaysAdd)
{
    FReportDate = TranslateChars(date, "-T:", "").left(12);
    FSenderLine =
        FSenderType + ' ' + FSenderName + "   /r" + asciiLower(FSenderType) + FFileLabel + ".xml/";
    // Patient and sender first, named or not: a report never lands at the top level.
    openPatientAndSender();
    FReportNode = tree().FindOrAddNode(FSenderNode, FReportDate, true, alwaysAdd);
}

} // namespace Viewer
