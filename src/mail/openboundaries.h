// The boundaries of the multiparts open at a point of a message, outermost first, and which
// of them a line delimits. A message may open many multiparts and carry many lines that
// start with "--"; matching a line costs time bounded by the line's length however many are
// open: the boundaries share one trie, walked once along the line.
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <optional>
#include <vector>

namespace Mail {

class OpenBoundaries {
public:
    struct Delimiter {
        qsizetype level; // 0 for the outermost open multipart
        bool closes;     // "--boundary--": the multipart ends (else a part starts)
    };

    [[nodiscard]] qsizetype count() const { return qsizetype(m_levels.size()); }
    // Opens a multipart inside the innermost one. `boundary` is not empty.
    void push(QByteArrayView boundary);
    // The innermost open multipart that `line` (without its line end) delimits: "--" and
    // its boundary, then white space only (a part starts) or "--" (the multipart ends).
    [[nodiscard]] std::optional<Delimiter> delimiterOf(QByteArrayView line) const;
    // Closes the multipart at `level` and every one inside it.
    void closeFrom(qsizetype level);

private:
    static constexpr quint32 root = 0;
    static constexpr qint32 noLevel = -1;

    struct Level {
        quint32 node;    // where its boundary ends in the trie
        qint32 shadowed; // the level that ended there before this one opened
    };

    [[nodiscard]] std::optional<quint32> child(quint32 node, char byte) const;

    // Per trie node: the innermost open level whose boundary ends there. Nodes stay when
    // their levels close: the trie grows with the bytes of the boundaries ever opened,
    // which the caller bounds.
    std::vector<qint32> m_innermost{noLevel};
    QHash<quint64, quint32> m_children; // (node << 8 | byte) -> node
    std::vector<Level> m_levels;
};

} // namespace Mail
