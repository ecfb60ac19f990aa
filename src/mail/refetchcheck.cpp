/*
 * Puts RefetchCheck in front of a RefetchGuard that exists only when the run deletes on the server
 * and the server names its messages. Without the guard, savedBefore always answers none and claim
 * does nothing. savedBefore first asks the guard whether it knows the part at all. Only then does
 * it stream the part's decoded content through SHA-256, writing it nowhere, so the guard can
 * compare size and digest. A match raises the per-message flag, which startMessage clears.
 */
#include "mail/refetchcheck.h"

#include "mail/sha256.h"

namespace Mail {

namespace {

struct ContentDigest {
    qint64 size = 0;
    QByteArray sha256;
};

// The size and SHA-256 of a part's decoded content, written nowhere; none when the part
// cannot be decoded.
std::optional<ContentDigest> contentDigest(const ReceivedMessage::Part& part)
{
    Sha256 digest;
    if (!part.writeContent([&digest](const char* data, std::size_t length) {
            digest.update(data, length);
            return true;
        }))
        return std::nullopt;
    const qint64 size = digest.size();
    return ContentDigest{size, digest.hexDigest()};
}

} // namespace

RefetchCheck::RefetchCheck(bool deleteOnServer, bool serverNamesMessages, const Journal& journal,
                           const PlacementIntents& intents, const QByteArray& account)
{
    if (deleteOnServer && serverNamesMessages)
        m_guard.emplace(journal.readRecent(), intents.read(), account);
}

std::optional<RefetchCheck::EarlierFile>
RefetchCheck::savedBefore(const QByteArray& uniqueId, int file, const ReceivedMessage::Part& part)
{
    // The cheap lookup comes first, so a part the guard cannot know is never decoded a second time
    // just to be hashed.
    if (!m_guard || !m_guard->mayHaveSaved(uniqueId, file))
        return std::nullopt;
    const auto content = contentDigest(part);
    if (!content)
        return std::nullopt;
    const auto saved = m_guard->saved(uniqueId, file, content->size, content->sha256);
    if (!saved)
        return std::nullopt;
    m_resumedSaving = true;
    return EarlierFile{saved->path, saved->recorded, content->size, content->sha256};
}

void RefetchCheck::claim(const QString& path)
{
    if (m_guard)
        m_guard->claim(path);
}

} // namespace Mail
