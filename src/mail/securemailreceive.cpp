// TSecureMail's incoming run: login, the mailbox's listing, message after message into the
// import directory, and QUIT, which commits the deletions.

#include "mail/mailtexts.h"
#include "mail/refetchcheck.h"
#include "mail/retrievalpipeline.h"
#include "mail/securemail.h"

#include <algorithm>

namespace Mail {

namespace {

// What STAT, UIDL and LIST tell of the mailbox.
struct MailboxListing {
    int count = 0;
    int handled = 0; // the rest wait for the next run
    QHash<int, QByteArray> uniqueIds;
    QHash<int, qint64> sizes;
};

MailboxListing listMailbox(Pop3Session& pop3)
{
    MailboxListing listing;
    listing.count = pop3.stat();
    listing.handled = std::min(listing.count, MaxMessagesPerRun);
    if (listing.count > 0 && pop3.offersUniqueIds())
        listing.uniqueIds = pop3.uniqueIds(listing.count, listing.handled);
    if (listing.count > 0)
        listing.sizes = pop3.sizes(listing.count, listing.handled);
    return listing;
}

} // namespace

std::int32_t TSecureMail::ReceiveMail(MemoLines& memo, bool deleteOnServer)
{
    constexpr std::int32_t mailboxNotReached = -1;
    m_failure.reset();
    openTrafficLogIfWanted();
    const TrafficLogCloser closer{m_log};
    MailConnection connection(tlsOptions(), m_log, [this] { MailDisconnected(); });
    Pop3Session pop3(connection);

    const bool loggedIn = guardedStep(
        [&] {
            connection.connect(Host, quint16(PortPOP & 0xFFFF));
            pop3.readGreeting();
            pop3.capabilities();
            pop3.user(UserName);
            pop3.pass(Password);
        },
        Texts::connectFailed());
    if (!loggedIn) {
        connection.close();
        return mailboxNotReached;
    }
    MailboxListing listing;
    if (!guardedStep([&] { listing = listMailbox(pop3); }, Texts::userFailed())) {
        disconnect(pop3, connection);
        return mailboxNotReached;
    }
    // A run killed after saving files but before QUIT left their messages in the mailbox.
    RefetchCheck refetch(deleteOnServer, !listing.uniqueIds.isEmpty(), m_journal, m_intents,
                         journalAccount());
    m_intentFailureLogged = false;

    const qint64 limit = m_env.messageSizeLimit;
    RetrievalPipeline pipeline(
        pop3,
        messagesToRetrieve(listing.handled, listing.sizes, limit,
                           [this, limit](int number, qint64 size) {
                               LogLine(
                                   Texts::messageKept(number, Texts::listedTooLarge(size, limit)));
                           }),
        listing.sizes, [this](const QByteArray& refusal) {
            LogLine(Texts::deleteFailed());
            LogLine(Texts::reasonLine(Platform::reasonText(Reason::RefusedDelete), refusal));
            ShowError(Texts::nothingTransferred(Texts::deleteFailed()));
        });
    IncomingRun run{memo,
                    deleteOnServer,
                    listing.uniqueIds,
                    pipeline,
                    refetch,
                    connection,
                    {[this] { MailWorkBegin(); },
                     [this] {
                         MailWork();
                     }}};
    try {
        retrieveAll(run);
        commitStored(run);
        pipeline.finish();
    } catch (...) {
        // Commit the messages already stored, and their deletions where the connection still
        // stands, so they are not fetched again; the failing message was not marked and
        // stays in the mailbox.
        commitStoredAfterFailure(run);
        disconnect(pop3, connection);
        throw;
    }

    if (listing.count > 0)
        LogLine(Texts::receivedMessages(listing.count));
    // Once the server has committed the deletions, no message a noted intent names comes
    // again.
    if (disconnect(pop3, connection) && refetch.guards())
        m_intents.clear();
    return run.receivedCount;
}

void TSecureMail::commitStoredAfterFailure(IncomingRun& run)
{
    if (!run.connection.isConnected()) {
        for (auto& message : run.uncommitted.messages)
            message.deletable = false;
    }
    try {
        commitStored(run);
    } catch (const MailError&) {
        // The connection broke while marking: the failure already being reported says why.
    }
}

void TSecureMail::retrieveAll(IncomingRun& run)
{
    int refusedInARow = 0;
    for (size_t index = 0; index < run.pipeline.numbers().size(); ++index) {
        if (retrieveAndStore(run, index)) {
            refusedInARow = 0;
            continue;
        }
        // Refused: it stays in the mailbox. A server that refuses one message after the
        // other will refuse the rest as well.
        if (++refusedInARow >= MaxRefusalsInARow) {
            reportFailure(
                MailErrorKind::Refused, Texts::userFailed(),
                Texts::reasonLine(
                    Platform::toWindows1250(
                        Platform::reasonSentence(Reason::RefusedRetrievals).arg(refusedInARow)),
                    run.pipeline.lastRefusal()));
            return;
        }
    }
}

} // namespace Mail
