/*
 * Builds RefetchGuard's lookups once, keyed by UIDL and part number, from the journal's recent
 * lines and the intents that killed runs left. Every incoming line's path counts as claimed,
 * whatever its account. Only this account's lines and intents that carry a server id become keys.
 * saved first tries the recorded line by digest alone, then tries each matching intent whose file
 * no line claims, checking that file on disk.
 */
#include "mail/refetchguard.h"

#include "mail/sha256.h"

#include <QFileInfo>

namespace Mail {

RefetchGuard::RefetchGuard(const JournalContents& recent, const std::vector<JournalEntry>& intents,
                           const QByteArray& account)
    : m_account(account)
{
    for (const JournalEntry& entry : recent.entries) {
        if (entry.direction != JournalEntry::Direction::In)
            continue;
        // Claims are gathered across all accounts, so a file another account's line records is
        // never taken as an unrecorded save.
        m_claimed.insert(entry.path);
        if (entry.account == account && !entry.serverId.isEmpty())
            m_recorded.insert({entry.serverId, entry.part}, entry);
    }
    for (const JournalEntry& intent : intents) {
        if (intent.account == account && !intent.serverId.isEmpty())
            m_intents.insert({intent.serverId, intent.part}, intent);
    }
}

bool RefetchGuard::mayHaveSaved(const QByteArray& uid, int part) const
{
    const PartKey key{uid, part};
    return m_recorded.contains(key) || m_intents.contains(key);
}

std::optional<RefetchGuard::Saved> RefetchGuard::saved(const QByteArray& uid, int part, qint64 size,
                                                       const QByteArray& sha256) const
{
    const PartKey key{uid, part};
    if (const auto recorded = m_recorded.constFind(key);
        recorded != m_recorded.cend() && recorded->sha256 == sha256)
        return Saved{recorded->path, true};
    for (auto intent = m_intents.constFind(key); intent != m_intents.cend() && intent.key() == key;
         ++intent) {
        const QString& path = intent->path;
        if (intent->sha256 != sha256 || intent->size != size || m_claimed.contains(path))
            continue;
        // The size is checked first, so a file of another length is rejected without being read
        // and hashed.
        if (QFileInfo(path).size() == size && sha256OfFile(path) == sha256)
            return Saved{path, false};
    }
    return std::nullopt;
}

} // namespace Mail
