// TViewerReader: the reader of line-format files (".11n").
//
// A file is a sequence of lines in the load's code page. A line "@" closes the innermost
// open block, "@NAME" opens a nested block NAME, every other line is a data line of the
// innermost block, numbered from 1 within it. The blocks PM, A, IS, IP, VR, Z and T are
// acted on; all others are read and passed over.

#include "viewer/codepages.h"
#include "viewer/textops.h"
#include "viewer/valuelimit.h"
#include "viewer/viewerreader.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Viewer {

// Lines of a text file: a line ends at LF or CR LF, and a CR that no LF follows is dropped.
// A line longer than MaxValueLength is cut there; the rest of it is passed over.
class TViewerReader::TextFile {
public:
    explicit TextFile(const QByteArray& encodedName)
    {
        const QString fileName = QFile::decodeName(encodedName);
        // A FIFO or a device would block or never end: not a file that can be read.
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
        const int fd = ::open(encodedName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            throw InOutError(fileName, QString::fromLocal8Bit(std::strerror(errno)));
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            throw InOutError(fileName, QStringLiteral("not a regular file"));
        }
        if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw InOutError(fileName, m_file.errorString());
        }
        m_fileName = fileName;
    }

    bool atEnd() { return m_pos >= m_buffer.size() && !fill(); }

    // The next line without its CRs; valid until the next call.
    QByteArrayView readLine()
    {
        m_line.resize(0); // keeps its buffer for the next line
        while (true) {
            const qsizetype end = m_buffer.indexOf('\n', m_pos);
            const qsizetype lineEnd = end >= 0 ? end : m_buffer.size();
            appendWithoutCr(QByteArrayView(m_buffer).sliced(m_pos, lineEnd - m_pos));
            m_pos = end >= 0 ? end + 1 : m_buffer.size();
            if (end >= 0 || !fill())
                break;
        }
        return m_line;
    }

private:
    // False at the end of the file; throws when reading fails.
    bool fill()
    {
        m_buffer.resize(64 * 1024);
        const qint64 got = m_file.read(m_buffer.data(), m_buffer.size());
        if (got < 0)
            throw InOutError(m_fileName, m_file.errorString());
        m_buffer.resize(got);
        m_pos = 0;
        return got > 0;
    }

    void appendWithoutCr(QByteArrayView piece)
    {
        const qsizetype at = m_line.size();
        piece = piece.first(std::min(piece.size(), MaxValueLength - at));
        m_line.resize(at + piece.size());
        const char* end = std::remove_copy(piece.begin(), piece.end(), m_line.data() + at, '\r');
        m_line.truncate(end - m_line.constData());
    }

    QFile m_file;
    QString m_fileName;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    QByteArray m_line;
};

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
    TextFile file(encodedName);
    FTextFile = &file;
    struct Release {
        TextFile*& file;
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
