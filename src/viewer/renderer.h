// The coloured transcript of a node of the patient tree: patient, sender, reports with their
// result lines marked against the reference limits, comment and text lines. The renderer
// only collects styled pieces; the window feeds them to its rich-text view and the command
// line prints them as plain text.
#pragma once

#include "viewer/patienttree.h"

#include <QByteArray>
#include <functional>
#include <vector>

namespace Viewer {

enum class FontStyle { None, Bold, Underline };

enum class Colour {
    Black,      // (0, 0, 0)
    Red,        // (255, 0, 0)
    Grey,       // (128, 128, 128)
    Green,      // (0, 128, 0)
    Blue,       // (0, 0, 255)
    YellowGreen // (115, 169, 41): a value below its lower limit
};

struct Rgb {
    int red;
    int green;
    int blue;
    bool operator==(const Rgb&) const = default;
};

[[nodiscard]] constexpr Rgb rgb(Colour colour)
{
    switch (colour) {
    case Colour::Red:
        return {255, 0, 0};
    case Colour::Grey:
        return {128, 128, 128};
    case Colour::Green:
        return {0, 128, 0};
    case Colour::Blue:
        return {0, 0, 255};
    case Colour::YellowGreen:
        return {115, 169, 41};
    case Colour::Black:
        break;
    }
    return {0, 0, 0};
}

// One append to the view. `text` is Windows-1250; a piece that ends a line of the view ends
// with CR LF (a QTextCursor turns CR LF into one block break).
struct StyledPiece {
    QByteArray text;
    FontStyle style = FontStyle::None;
    Colour colour = Colour::Black;
    bool operator==(const StyledPiece&) const = default;
};

using Transcript = std::vector<StyledPiece>;

// The texts of all pieces in order, each CR LF turned into "\n".
[[nodiscard]] QByteArray plainText(const Transcript& transcript);

// A result record ("P|component|value|unit|lower|upper|material") read into its fields,
// the limits without blanks, and marked against them: 1 above, -1 below, else 0
// (CompareWithRange).
struct ResultRecord {
    QByteArray component;
    QByteArray value;
    QByteArray unit;
    QByteArray lowerLimit;
    QByteArray upperLimit;
    QByteArray material;
    int mark = 0;
};
[[nodiscard]] ResultRecord readResultRecord(QByteArrayView record);

// How the transcript shows a marked value: red with " H" above the range, yellow-green with
// " L" below it, blue without a mark within it.
[[nodiscard]] Colour markColour(int mark);
[[nodiscard]] QByteArray markedValue(QByteArrayView value, int mark);

// What the renderer reads from the window.
struct RenderOptions {
    // The window's FPrintingIdentities: while set, reports show only their date line and
    // closing rule.
    bool FPrintingIdentities = false;
    // Sounds the system's default beep once; empty where nothing should sound.
    std::function<void()> beep;
};

// The patient line of the node's patient (the node itself at level 0): underlined, red.
void RenderPatientHeader(Transcript& out, const TreeNode& node);

// The sender line of the node's sender (the node itself at level 1): grey. Appends nothing
// for a patient node, which has no sender.
void RenderSenderHeader(Transcript& out, const TreeNode& node);

// A report node (level 2): its date line, the lines of its line records and a closing rule.
// Beeps once for each line record that contains "RTG".
void RenderReport(Transcript& out, const TreeNode& report, const RenderOptions& options);

// A sender node (level 1): the sender line, then each of its reports.
void RenderSender(Transcript& out, const TreeNode& sender, const RenderOptions& options);

// A patient node (level 0): the patient line, then each of its senders.
void RenderPatient(Transcript& out, const TreeNode& patient, const RenderOptions& options);

} // namespace Viewer
