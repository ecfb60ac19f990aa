/*
 * The open boundaries share one trie whose edges sit in a hash keyed by node and byte. Each node
 * holds the innermost open level whose boundary ends there, and each level keeps the value it
 * replaced, so closing a level puts that value back. delimiterOf walks the line once along the
 * trie and checks every node where an open boundary ends.
 */
#include "mail/openboundaries.h"

namespace Mail {

namespace {

quint64 edge(quint32 node, char byte)
{
    // The node takes the upper bits and the byte the low 8, so each (node, byte) pair gets its own
    // key.
    return quint64(node) << 8 | uchar(byte);
}

// White space as QByteArray::trimmed() takes it.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<quint32> OpenBoundaries::child(quint32 node, char byte) const
{
    const auto found = m_children.constFind(edge(node, byte));
    if (found == m_children.cend())
        return std::nullopt;
    return *found;
}

void OpenBoundaries::push(QByteArrayView boundary)
{
    quint32 node = root;
    for (const char byte : boundary) {
        if (const auto next = child(node, byte)) {
            node = *next;
            continue;
        }
        // The new node's index is the current node count.
        const auto added = quint32(m_innermost.size());
        m_innermost.push_back(noLevel);
        m_children.insert(edge(node, byte), added);
        node = added;
    }
    // When the same boundary is pushed twice, the inner level hides the outer one until the inner
    // one closes.
    m_levels.push_back({node, m_innermost[node]});
    m_innermost[node] = qint32(m_levels.size() - 1);
}

std::optional<OpenBoundaries::Delimiter> OpenBoundaries::delimiterOf(QByteArrayView line) const
{
    if (!line.startsWith("--"))
        return std::nullopt;
    qsizetype textEnd = line.size(); // where only white space follows
    while (textEnd > 2 && isSpace(line[textEnd - 1]))
        --textEnd;
    std::optional<Delimiter> innermost;
    quint32 node = root;
    for (qsizetype at = 2; at < line.size();) {
        const auto next = child(node, line[at]);
        if (!next)
            break;
        node = *next;
        ++at;
        const qint32 level = m_innermost[node];
        // A level lower than the one already found belongs to an outer multipart and is passed
        // over, so the innermost match wins.
        if (level == noLevel || (innermost && innermost->level > level))
            continue;
        const QByteArrayView rest = line.sliced(at);
        // Example: with "ab" open, "--ab--" closes it, and "--ab  " (textEnd 4, at 4) starts a
        // part.
        if (rest.startsWith("--"))
            innermost = Delimiter{level, true};
        else if (at >= textEnd)
            innermost = Delimiter{level, false};
    }
    return innermost;
}

void OpenBoundaries::closeFrom(qsizetype level)
{
    // Levels close innermost first, so each node gets back the value it held before that level
    // opened.
    while (count() > level) {
        const Level& closed = m_levels.back();
        m_innermost[closed.node] = closed.shadowed;
        m_levels.pop_back();
    }
}

} // namespace Mail
