// LineFormatFile: the lines of a line-format file, read from the file itself or from its bytes
// read ahead on another thread (readLineFormatAhead). Both give the same lines and throw the
// same InOutError at the same line.
#pragma once

#include "viewer/viewerreader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <optional>

namespace Viewer {

// A line-format file's bytes as far as they could be read ahead of its reader.
struct LineFormatBytes {
    QByteArray bytes;                // kept from file to file
    bool opened = false;             // false: `error` is why it could not be opened
    std::optional<InOutError> error; // what stopped the read, after `bytes`
    bool tooLarge = false;           // more than a read ahead holds: read from the file itself
};

// Reads the file `encodedName` into `into` as LineFormatFile would read it, up to `limit`
// bytes; a longer file is only marked tooLarge. The buffer is kept unless it outgrew `limit`.
void readLineFormatAhead(const QByteArray& encodedName, qsizetype limit, LineFormatBytes& into);

// A line ends at LF or CR LF, and a CR that no LF follows is dropped. A line longer than
// MaxValueLength is cut there; the rest of it is passed over.
class LineFormatFile {
public:
    // Throws InOutError when the file cannot be opened or is not a regular file.
    explicit LineFormatFile(const QByteArray& encodedName);
    // Throws the error of `ahead` when it could not be opened. `ahead` must outlive this.
    explicit LineFormatFile(const LineFormatBytes& ahead);

    // Throws InOutError when reading fails.
    bool atEnd() { return m_pos >= m_piece.size() && !fill(); }

    // The next line without its CRs; valid until the next call. Throws InOutError when
    // reading fails.
    QByteArrayView readLine();

private:
    // The next piece of the file; false at its end.
    bool fill();
    void appendWithoutCr(QByteArrayView piece);

    QFile m_file;
    QString m_fileName;
    const LineFormatBytes* m_ahead = nullptr;
    bool m_aheadTaken = false;
    QByteArray m_buffer;    // the piece read last from the file
    QByteArrayView m_piece; // of m_buffer or of the bytes read ahead
    qsizetype m_pos = 0;
    QByteArray m_line;
};

} // namespace Viewer
