// TViewerReader: the reader of line-format files (".11n").
//
// A file is a sequence of lines in the load's code page. A line "@" closes the innermost
// open block, "@NAME" opens a nested block NAME, every other line is a data line of the
// innermost block, numbered from 1 within it. The blocks PM, A, IS, IP, VR, Z and T are
// acted on; all others are read and passed over.

#include "viewer/codepages.h"
#include "viewer/lineformatfile.h"
#include "viewer/textops.h"
#include "viewer/valuelimit.h"
#include "viewer/viewerreader.h"

#include <QFile>
#include <algorithm>
#include <vector>

namespace Viewer {

namespace {

// Characters first to last (counted from 1), shorter or empty where the line is shorter.
QByteArrayView charsAt(QByteArrayView line, int first, int last)
{
    const qsizetype from = std::min<qsizetype>(first - 1, line.size());
    return line.sliced(from, std::min<qsizetype>(last - first + 1, line.size() - from));
}

QByteArray chars(QByteArrayView line, int first, int last)
{
    return charsAt(line, first, last).toByteArray();
}

QByteArray withoutBlanks(const QByteArray& text)
{
    return TranslateChars(text, " ", "");
}

// DDMMYYYYhhmm -> YYYYMMDDhhmm
QByteArray reportDate(QByteArrayView line)
{
    QByteArray date;
    date.reserve(12);
    date.append(charsAt(line, 5, 8))
        .append(charsAt(line, 3, 4))
        .append(charsAt(line, 1, 2))
        .append(charsAt(line, 9, 12));
    return date;
}

// Whether `line` ends with " label name", the piece a sender block appends.
bool endsWithSenderPiece(QByteArrayView line, QByteArrayView label, QByteArrayView name)
{
    const qsizetype pieceSize = 1 + label.size() + 1 + name.size();
    if (line.size() < pieceSize)
        return false;
    const QByteArrayView piece = line.last(pieceSize);
    return piece.front() == ' ' && piece.sliced(1, label.size()) == label &&
           piece[1 + label.size()] == ' ' && piece.last(name.size()) == name;
}

// Appends " label name" to the sender line, cut at MaxSenderLineLength. A block that repeats
// the one before it appends nothing: the cost of a block stays that of its own lines, however
// long a name it repeats.
void appendSenderPiece(QByteArray& line, QByteArrayView label, QByteArrayView name)
{
    if (line.size() >= MaxSenderLineLength || endsWithSenderPiece(line, label, name))
        return;
    for (const QByteArrayView part : {QByteArrayView(" "), label, QByteArrayView(" "), name})
        line.append(part.first(std::min(part.size(), MaxSenderLineLength - line.size())));
}

} // namespace

void TViewerReader::ReadTextFile(const QString& fileName)
{
    ReadTextFile(QFile::encodeName(fileName));
}

void TViewerReader::ReadTextFile(const QByteArray& encodedName)
{
    LineFormatFile file(encodedName);
    readTextLines(file);
}

void TViewerReader::readTextFileAhead(const LineFormatBytes& ahead, const QByteArray& encodedName)
{
    if (ahead.tooLarge) {
        ReadTextFile(encodedName);
        return;
    }
    LineFormatFile file(ahead);
    readTextLines(file);
}

void TViewerReader::readTextLines(LineFormatFile& file)
{
    FTextFile = &file;
    struct Release {
        LineFormatFile*& file;
        ~Release() { file = nullptr; }
    } release{FTextFile};

    ReadTextBlock({});
}

void TViewerReader::ReadTextBlock(const QByteArray& blockName)
{
    // The nested blocks are kept on a list of their own, not on the call stack: a damaged
    // file may open thousands of blocks without closing them.
    struct OpenBlock {
        QByteArray name;
        int lines;
    };
    std::vector<OpenBlock> open;
    textBlockEntered(blockName);
    open.push_back({blockName, 0});

    while (!FTextFile->atEnd()) {
        const QByteArray line = ConvertCodePage(FTextFile->readLine(), FCodePage);
        if (line == "@") {
            textBlockEnded(open.back().name);
            open.pop_back();
            if (open.empty())
                return;
        } else if (line.startsWith('@')) {
            const QByteArray name = line.mid(1);
            textBlockEntered(name);
            open.push_back({name, 0});
        } else {
            OpenBlock& block = open.back();
            ++block.lines;
            textLine(block.name, block.lines, line);
        }
    }
    // The end of the file ends every open block without its end action.
}

void TViewerReader::textBlockEntered(const QByteArray& name)
{
    if (name == "VR" || name == "Z") {
        FHasText = false;
    } else if (name == "T") {
        FTextLines.clear();
        FHasText = true;
    }
}

void TViewerReader::textLine(const QByteArray& blockName, int number, const QByteArray& line)
{
    if (blockName == "PM") {
        if (number == 2) {
            FSenderLine = chars(line, 2, 3);
            FFileLabel = chars(line, 4, 8);
        }
    } else if (blockName == "IP") {
        if (number == 1)
            FBirthNumber = line;
        else if (number == 2)
            FFirstName = upperCase1250(withoutBlanks(line));
        else if (number == 3)
            FSurname = upperCase1250(withoutBlanks(line));
        else if (number == 4)
            FTitle = upperCase1250(withoutBlanks(line));
    } else if (blockName == "VR") {
        if (number == 1) {
            FReportDate = reportDate(line);
        } else if (number == 2) {
            FValue = line;
        } else if (number == 4) {
            FLowerLimit = chars(line, 1, 8);
            FUpperLimit = chars(line, 9, 16);
        } else if (number == 5) {
            FMaterial = withoutBlanks(chars(line, 1, 8));
            FComponent = chars(line, 9, 32);
            FUnit = chars(line, 33, 44);
        }
    } else if (blockName == "T") {
        FTextLines.append(line);
    } else if (blockName == "Z") {
        if (number == 2)
            FReportDate = reportDate(line);
    } else if (blockName == "A") {
        if (number == 2)
            FSenderName = line;
    }
}

void TViewerReader::textBlockEnded(const QByteArray& name)
{
    if (name == "IP") {
        openPatientAndSender();
    } else if (name == "VR") {
        // Before the first IP of a load there is no sender: the report goes to the top level.
        FReportNode = tree().FindOrAddNode(FSenderNode, FReportDate, true);
        addResultRecords();
    } else if (name == "Z") {
        closeTextReport();
    } else if (name == "IS") {
        appendSenderPiece(FSenderLine, FFileLabel, FSenderName);
    }
}

} // namespace Viewer
