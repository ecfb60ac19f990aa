#include "viewer/renderer.h"

#include "viewer/codetables.h"
#include "viewer/rangecheck.h"
#include "viewer/textops.h"

namespace Viewer {
namespace {

constexpr char CrLf[] = "\r\n";

void append(Transcript& out, QByteArray text, FontStyle style, Colour colour)
{
    out.push_back({std::move(text), style, colour});
}

QByteArray withoutBlanks(QByteArrayView text)
{
    return TranslateChars(text, " ", "");
}

// Whole part right-aligned and fraction left-aligned, so that the points of a column line up.
QByteArray limitColumn(QByteArrayView limit, int wholeWidth)
{
    return PadLeft(withoutBlanks(FieldAt(limit, '.', 1)), wholeWidth) + '.' +
           PadRight(withoutBlanks(FieldAt(limit, '.', 2)), 3);
}

// The node itself or its ancestor of `level`; null when the node lies above that level.
const TreeNode* ancestorAt(const TreeNode& node, int level)
{
    const TreeNode* at = &node;
    while (at->level() > level && at->parent())
        at = at->parent();
    return at->level() == level ? at : nullptr;
}

void renderResult(Transcript& out, QByteArrayView record)
{
    const ResultRecord result = readResultRecord(record);
    append(out, QByteArray(6, ' ') + PadRight(result.component, 30), FontStyle::None,
           Colour::Black);
    append(out, PadRight(markedValue(result.value, result.mark), 10), FontStyle::Bold,
           markColour(result.mark));
    append(out,
           PadRight(result.unit, 10) + limitColumn(result.lowerLimit, 5) + '-' +
               limitColumn(result.upperLimit, 3) + "   " + MaterialName(result.material) + CrLf,
           FontStyle::None, Colour::Black);
}

} // namespace

ResultRecord readResultRecord(QByteArrayView record)
{
    ResultRecord result{FieldAt(record, '|', 2),
                        FieldAt(record, '|', 3),
                        FieldAt(record, '|', 4),
                        withoutBlanks(FieldAt(record, '|', 5)),
                        withoutBlanks(FieldAt(record, '|', 6)),
                        FieldAt(record, '|', 7)};
    result.mark = CompareWithRange(result.value, result.lowerLimit, result.upperLimit);
    return result;
}

Colour markColour(int mark)
{
    if (mark > 0)
        return Colour::Red;
    return mark < 0 ? Colour::YellowGreen : Colour::Blue;
}

QByteArray markedValue(QByteArrayView value, int mark)
{
    if (mark > 0)
        return value.toByteArray() + " H";
    if (mark < 0)
        return value.toByteArray() + " L";
    return value.toByteArray();
}

QByteArray plainText(const Transcript& transcript)
{
    QByteArray text;
    for (const StyledPiece& piece : transcript)
        text += piece.text;
    return text.replace(CrLf, "\n");
}

void RenderPatientHeader(Transcript& out, const TreeNode& node)
{
    if (const TreeNode* patient = ancestorAt(node, 0))
        append(out, patient->text() + CrLf, FontStyle::Underline, Colour::Red);
}

void RenderSenderHeader(Transcript& out, const TreeNode& node)
{
    if (const TreeNode* sender = ancestorAt(node, 1))
        append(out, "  " + sender->text() + CrLf, FontStyle::None, Colour::Grey);
}

void RenderReport(Transcript& out, const TreeNode& report, const RenderOptions& options)
{
    const QByteArray& date = report.text();
    append(out,
           "    " + DateToDisplay(date.left(8)) + ' ' + date.mid(8, 2) + ':' + date.mid(10, 2) +
               CrLf,
           FontStyle::None, Colour::Green);

    if (!options.FPrintingIdentities) {
        for (const auto& child : report.children()) {
            const QByteArray& record = child->text();
            // Calls attention to X-ray findings among the results.
            if (record.contains("RTG") && options.beep)
                options.beep();
            const QByteArray type = FieldAt(record, '|', 1);
            if (type == "T")
                append(out, QByteArray(6, ' ') + FieldRange(record, '|', 2, 1000) + CrLf,
                       FontStyle::None, Colour::Blue);
            else if (type == "P")
                renderResult(out, record);
            else if (type == "PT")
                append(out, QByteArray(8, ' ') + FieldRange(record, '|', 2, 1000) + CrLf,
                       FontStyle::None, Colour::Blue);
            // Plain records and anything else show nothing.
        }
    }

    append(out, "    " + QByteArray(80, '-') + CrLf, FontStyle::None, Colour::Black);
}

void RenderSender(Transcript& out, const TreeNode& sender, const RenderOptions& options)
{
    RenderSenderHeader(out, sender);
    for (const auto& report : sender.children())
        RenderReport(out, *report, options);
}

void RenderPatient(Transcript& out, const TreeNode& patient, const RenderOptions& options)
{
    RenderPatientHeader(out, patient);
    for (const auto& sender : patient.children())
        RenderSender(out, *sender, options);
}

} // namespace Viewer
