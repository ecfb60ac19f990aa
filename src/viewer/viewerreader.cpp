/*
 * Builds the Windows-1250 capitals table and the sender-type captions, and holds the steps both
 * readers share to turn the working fields into tree nodes. openPatientAndSender sets FPatientNode
 * and FSenderNode, closeTextReport then hangs a report node under FSenderNode, and addLine puts
 * each record under whatever FReportNode currently is, so a report's records need its patient,
 * sender and report opened first.
 */
#include "viewer/viewerreader.h"

#include "platform/windows1250.h"
#include "viewer/textops.h"
#include "viewer/xmlscanner.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <utility>

namespace Viewer {

namespace {

using ByteTable = std::array<char, 256>;

// Built from the Unicode case mapping of each Windows-1250 character, keeping only
// capitals that Windows-1250 can hold (µ and ß stay as they are).
ByteTable makeUpperTable()
{
    ByteTable table{};
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QChar letter = Platform::fromWindows1250(QByteArrayView(&byte, 1)).at(0);
        const QChar capital = letter.toUpper();
        const QByteArray back = Platform::toWindows1250(QStringView(&capital, 1));
        // A capital Windows-1250 cannot hold converts back as "?", so the byte keeps itself; an
        // unchanged letter takes its own round-trip byte.
        const bool held = capital == letter || back != "?";
        table[b] = held ? back.at(0) : byte;
    }
    return table;
}

struct SenderType {
    const char* code;
    const char* name; // UTF-8
};

constexpr std::array<SenderType, 23> senderTypes = {{
    {"LB", "biochemie"},
    {"KK", "kliniky obecně"},
    {"LA", "patologie"},
    {"LG", "genetika"},
    {"LH", "hematologie"},
    {"LI", "imunologie"},
    {"LJ", "jiná"},
    {"LL", "laboratoře obecně"},
    {"LM", "mikrobiologie"},
    {"LN", "nukleární medicína"},
    {"LP", "parazitologie"},
    {"LT", "transfůzologie"},
    {"LV", "virologie"},
    {"LX", "toxikologie"},
    {"LY", "mykologie"},
    {"NN", "zpráva z nemocničního informačního systému"},
    {"PD", "praktický lékař pro děti a dorost"},
    {"PO", "praktický lékař odborný"},
    {"PP", "praktický lékař obecný"},
    {"PV", "praktický lékař všeobecný"},
    {"VR", "radiodiagnostika"},
    {"VV", "vyšetření obecné"},
    {"XX", "vyšetření jiné blíže neurčené"},
}};

// Code -> name in capitals and Windows-1250, with " - " appended.
const QHash<QByteArray, QByteArray>& senderCaptions()
{
    // Built once on first call: converting and capitalising each name at every lookup would repeat
    // for every sender node.
    static const QHash<QByteArray, QByteArray> captions = [] {
        QHash<QByteArray, QByteArray> result;
        for (const SenderType& type : senderTypes)
            result.insert(type.code, upperCase1250(Platform::windows1250(type.name)) + " - ");
        return result;
    }();
    return captions;
}

} // namespace

InOutError::InOutError(const QString& fileName, const QString& reason)
    : std::runtime_error((fileName + QStringLiteral(": ") + reason).toStdString()),
      m_fileName(fileName), m_reason(reason)
{}

QByteArray upperCase1250(QByteArrayView text)
{
    // One byte in, one byte out, so the result has exactly the length of the input.
    static const ByteTable table = makeUpperTable();
    QByteArray result(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), result.begin(),
                   [](char c) { return table[static_cast<unsigned char>(c)]; });
    return result;
}

QByteArray SenderTypeCaption(QByteArrayView senderLine)
{
    const QByteArray code = FieldAt(senderLine, ' ', 1);
    const QByteArray rest = FieldRange(senderLine, ' ', 2, 1000);
    static const QByteArray unknown = " - ";
    // An unknown code still yields the separator, e.g. "ZZ 1 X" gives " - 1 X".
    return senderCaptions().value(code, unknown) + rest;
}

TViewerReader::TViewerReader(PatientTree& tree) : m_tree(&tree) {}

TViewerReader::~TViewerReader() = default;

void TViewerReader::clearTree()
{
    m_tree->clear();
    // The node pointers would dangle once the tree's nodes are deleted.
    FPatientNode = nullptr;
    FSenderNode = nullptr;
    FReportNode = nullptr;
}

QByteArray TViewerReader::patientText() const
{
    // Surname first, so sorting patients by their text sorts them by surname.
    return JoinFields({FSurname, FFirstName, FTitle, FBirthNumber}, ' ');
}

void TViewerReader::openPatientAndSender()
{
    FPatientNode = m_tree->FindOrAddNode(nullptr, patientText(), true);
    // The sender text comes from FSenderLine as it stands now, so a sender block must be read
    // before this is called.
    FSenderNode = m_tree->FindOrAddNode(FPatientNode, SenderTypeCaption(FSenderLine), true);
}

void TViewerReader::addLine(QByteArray record)
{
    // Records are always added, equal ones too. Without a report node yet (a result before
    // any report in the first file) the record goes to the top level, as a node added to
    // no parent does.
    m_tree->FindOrAddNode(FReportNode, std::move(record), true, true);
}

void TViewerReader::addResultRecords()
{
    // The field order must match the "P" record layout the tree readers expect; the comment lines
    // follow so they stay right after their result.
    addLine(JoinFields({"P", FComponent, FValue, FUnit, FLowerLimit, FUpperLimit, FMaterial}, '|'));
    if (FHasText) {
        for (const QByteArray& line : std::as_const(FTextLines))
            addLine(JoinFields({"PT", line}, '|'));
    }
}

void TViewerReader::closeTextReport()
{
    // The report node is keyed by FReportDate under the current sender, which openPatientAndSender
    // must have set.
    FReportNode = m_tree->FindOrAddNode(FSenderNode, FReportDate, true);
    if (FHasText) {
        for (const QByteArray& line : std::as_const(FTextLines))
            addLine(JoinFields({"T", line}, '|'));
    } else {
        // A text report with no lines still gets one plain record so the report node is not left
        // empty.
        addLine(JoinFields({FComponent, FValue, FUnit}, '|'));
    }
}

} // namespace Viewer
