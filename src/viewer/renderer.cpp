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
    const QByteArray value = FieldAt(record, '|', 3);
    const QByteArray lower = withoutBlanks(FieldAt(record, '|', 5));
    const QByteArray upper = withoutBlanks(FieldAt(record, '|', 6));

    append(out, QByteArray(6, ' ') + PadRight(FieldAt(record, '|', 2), 30), FontStyle::None,
           Colour::Black);

    switch (CompareWithRange(value, lower, upper)) {
    case 1:
        append(out, PadRight(value + " H", 10), FontStyle::Bold, Colour::Red);
        break;
    case -1:
        append(out, PadRight(value + " L", 10), FontStyle::Bold, Colour::YellowGreen);
        break;
    default:
        append(out, PadRight(value, 10), FontStyle::Bold, Colour::Blue);
        break;
    }

    append(out,
           PadRight(FieldAt(record, '|', 4), 10) + limitColumn(lower, 5) + '-' +
               limitColumn(upper, 3) + "   " + MaterialName(FieldAt(record, '|', 7)) + CrLf,
           FontStyle::None, Colour::Black);
}

} // namespace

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
