// TSecureMail: the program's mail transport. One object holds the parameters of a mail
// connection and the outgoing message, talks SMTP and POP3 over implicit TLS, and reports
// into the run log, the progress window's labels and the traffic log.
//
// Life cycle: created once, with the traffic log's name as the settings give it when the
// program starts; EmailTo is assigned once. For each batch: set the properties (LogFile
// among them), AddAttachment per file, SendMail (its result: SendOK), ClearAttachments. For
// the mailbox: set the properties, ReceiveMail (its result: ReceivedCount). Connections
// never overlap.
//
// Failures of connecting, logging in and sending are reported here (run log, error label,
// SendOK false, lastFailure) unless `debug` is set, in which case they leave as exceptions.
// The run log gets the fixed text, then a reason line (Texts::reasonLine); lastFailure()
// keeps its kind. A traffic log that cannot be opened always leaves as an exception, before
// any connection.
//
// The parts: securemail.cpp (connection events, reporting, journal), securemailsend.cpp,
// securemailreceive.cpp (the mailbox run), securemailstore.cpp (one message into the import
// directory), securemailreturned.cpp (delivery reports); beside them RetrievalPipeline
// (the order of RETR and DELE) and RefetchCheck (what killed runs saved).
#pragma once

#include "mail/journal.h"
#include "mail/mailconnection.h"
#include "mail/mailreporting.h"
#include "mail/messagecomposer.h"
#include "mail/placementintents.h"
#include "mail/pop3session.h"
#include "mail/receivedmessage.h"
#include "mail/trafficlog.h"
#include "mail/unansweredbatch.h"
#include "platform/tlsstream.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace Mail {

// Messages one incoming run asks for; a larger count from STAT is believed only this far
// and the rest wait for the next run. A practice's mailbox holds tens of messages; a count
// in the billions (a broken or hostile server) would otherwise keep a run going for days.
// mpop bounds the count it believes for the same reason.
inline constexpr int MaxMessagesPerRun = 100000;

// Retrievals refused one after the other before the run stops asking: a server that
// refuses this many in a row (a locked or broken mailbox) refuses the rest as well.
inline constexpr int MaxRefusalsInARow = 100;

// Stored messages whose files share one sync of the import directory and of the journal
// before their DELEs, where the server pipelines (without PIPELINING each message is
// committed and deleted before the next is asked for): up to this many, or until they hold
// this many bytes. A killed run leaves at most these in the mailbox with their files saved,
// which the next run recognises.
inline constexpr int MessagesPerCommit = 64;
inline constexpr qint64 BytesPerCommit = 4 * 1024 * 1024;
// Files held open until their commit: a message with more files has them committed in
// several steps, and is deleted on the server only after the last.
inline constexpr int FilesPerCommit = 256;

class TSecureMail {
public:
    struct Environment {
        StatusDisplay& display;   // the progress window (always there)
        QString programDirectory; // ends with "/"; the journal lives here
        QString trafficLogFile;   // written while LogFile is set
        QString caFile;           // extra trusted roots; may not exist
        bool debug = false;       // failures are not caught here
        Platform::Pump pump = {}; // called while waiting on the network
        // Silence after which a connection counts as lost (tests shorten it).
        std::chrono::milliseconds idleLimit = Platform::TlsOptions().idleLimit;
        // Largest message retrieved (tests lower it).
        qint64 messageSizeLimit = MaxMessageBytes;
    };

    explicit TSecureMail(Environment environment);

    // Published properties.
    QByteArray EmailFrom; // "Display Name <address>"
    QByteArray Host;
    QByteArray Password;
    std::int32_t PortSMTP = 0;
    std::int32_t PortPOP = 0;
    QByteArray UserName;
    QByteArray Subject;
    QByteArray Body;
    MemoLines* MemoLog = nullptr; // the run log, or none
    bool LogFile = false;         // each connection is written into the traffic log
    QByteArray PopDir;            // ends with the directory separator

    // Adds one more recipient of the outgoing message ("Display Name <address>").
    void setEmailTo(const QByteArray& recipient) { m_recipients.append(recipient); }

    void LogLine(const QByteArray& text);
    void ShowStatus(const QByteArray& text);
    void ShowError(const QByteArray& text);

    // The next SendMail sends its message under this Message-ID (without angle brackets)
    // instead of a new one: a message whose acceptance was never heard goes out again as
    // itself.
    void sendAsMessageId(const QByteArray& messageId) { m_messageId = messageId; }

    // The file is read only when the message is sent.
    void AddAttachment(const QString& path) { m_attachments.append(path); }
    void ClearAttachments() { m_attachments.clear(); }

    // SendOK: whether the server accepted the message. False also when the failure was
    // reported here (lastFailure).
    bool SendMail();
    // Fetches the mailbox into PopDir, the messages' texts into `memo`. Returns
    // ReceivedCount: the attached files saved, or -1 when the mailbox was not reached. A
    // failure reported here (lastFailure) may come after some files were saved.
    std::int32_t ReceiveMail(MemoLines& memo, bool deleteOnServer);

    // The files of the last message the server accepted, as they were sent, in the order
    // of AddAttachment.
    [[nodiscard]] const std::vector<ComposedFile>& sentFiles() const { return m_composed; }

    // The failure reported here by the last SendMail or ReceiveMail, or none. Not set for
    // what leaves them as an exception.
    [[nodiscard]] const std::optional<MailFailure>& lastFailure() const { return m_failure; }

private:
    Platform::TlsOptions tlsOptions();
    void openTrafficLogIfWanted();
    // Event handlers of the connection.
    void MailStatus(const QString& text);
    void SSLStatusInfo(const QString& text);
    void MailWorkBegin();
    void MailWork();
    void MailDisconnected();

    void reportWork();
    // `messageId` empty: a new one. (securemailsend.cpp)
    void sendMessage(class SmtpSession& smtp, class ComposingAhead& composing);
    void journalSentFiles();

    // What an incoming run works with while it stores message after message.
    struct IncomingRun {
        MemoLines& memo;
        bool deleteOnServer;
        const QHash<int, QByteArray>& uniqueIds; // UIDL by message number; may be empty
        class RetrievalPipeline& pipeline;
        class RefetchCheck& refetch;
        MailConnection& connection;
        TransferProgress progress;
        std::int32_t receivedCount = 0; // files saved so far
        // Taken apart since the last commitStored(): their files written, waiting to be
        // synced and named, their journal lines to be written, their DELEs.
        struct Uncommitted {
            struct File {
                int number; // of its message
                int file;   // its place among the message's files
                int files;
                QString name;
                WrittenFile written;
            };
            struct Message {
                int number;
                bool deletable; // stored whole, and deleted on the server once committed
            };
            std::vector<File> files;
            std::vector<Message> messages;
            std::vector<JournalEntry> lines; // of files a killed run saved
            qint64 bytes = 0;
            bool resumedSaving = false; // files a killed run saved (perhaps not synced)
        } uncommitted{};
        // Messages with a file that did not get its name: they stay on the server, even
        // where their other files were committed in an earlier step.
        QSet<int> unsavedMessages{};
    };
    // Retrieves and stores the messages in the pipeline's order, until the server has
    // refused MaxRefusalsInARow in a row. (securemailreceive.cpp)
    void retrieveAll(IncomingRun& run);
    // Message pipeline.numbers()[index]: retrieved into a MessageSpool, its files saved,
    // its text copied, and, once enough are stored, committed (commitStored). False when
    // the server refused to send it.
    [[nodiscard]] bool retrieveAndStore(IncomingRun& run, size_t index);
    // Syncs the contents of the files written since the last commit, gives them their
    // names, syncs the import directory, writes and syncs their journal lines, and only then
    // marks for deletion the messages whose every file is saved. A file that cannot be
    // saved throws MailError of kind FileUnwritable once the others are committed.
    // (securemailstore.cpp, as the functions below)
    void commitStored(IncomingRun& run);
    // Gives one synced file its name and its journal line; false when the file system
    // refuses the name.
    [[nodiscard]] bool placeFile(IncomingRun& run, IncomingRun::Uncommitted::File& file,
                                 std::vector<JournalEntry>& lines);
    // commitStored() once a step of the run has failed: marks for deletion only where the
    // connection stands, and throws nothing.
    void commitStoredAfterFailure(IncomingRun& run);
    // Writes the files of message `number` for the next commit and copies its text; false
    // when the message must stay on the server (it could not be taken apart whole). `raw` is the
    // message's file as retrieved.
    [[nodiscard]] bool storeMessage(IncomingRun& run, int number,
                                    const class ReceivedMessage& message, int raw);
    // Writes one file part for the next commit, or takes the file a killed run saved.
    void storePart(IncomingRun& run, int number, const ReceivedMessage::Part& part, int file,
                   int files);
    // Notes a file about to be placed; a failure is logged once a run, since without the
    // note a crash can only make the file come twice.
    void noteIntent(const JournalEntry& intent);
    // Keeps a delivery report (in the file `raw`) whole in the folder of returned messages,
    // never in the import directory; says in the run log what it reports and, for a
    // returned batch, in the message pane too, and marks that batch's files returned in the
    // journal. True: it is on disk and may go from the server. (securemailreturned.cpp)
    [[nodiscard]] bool keepReturned(const DeliveryReport& report, int raw, MemoLines& memo);
    // The login and server, as the journal names the account.
    [[nodiscard]] QByteArray journalAccount() const;
    // Appends to the journal, leaving the sync to syncJournal(). A failure is reported in
    // the run log and goes no further, since the files it records are safe all the same.
    void writeJournal(const std::vector<JournalEntry>& entries);
    // Puts what was written on disk (WhereWritten), or the whole file whoever wrote it
    // (Always); a failure is reported as writeJournal's.
    enum class JournalSync { WhereWritten, Always };
    void syncJournal(JournalSync sync);
    // Logs why message `number` stays on the server; false.
    bool keepOnServer(int number, const QByteArray& reason);
    // Runs one step of a connection. A failure is reported with `failure` and its reason
    // (run log, error label, lastFailure) and gives false; with `debug` it leaves as it came.
    bool guardedStep(const std::function<void()>& step, const QByteArray& failure);
    void reportFailure(MailErrorKind kind, const QByteArray& failure, const QByteArray& reason);
    // QUIT when the connection still stands, then closed; true when the server accepted
    // QUIT (and with it committed the deletions).
    template <typename Session> bool disconnect(Session& session, MailConnection& connection);

    Environment m_env;
    TrafficLog m_log;
    QByteArrayList m_recipients;
    QStringList m_attachments;
    std::int32_t FWorkCount = 0;
    std::optional<MailFailure> m_failure;
    Journal m_journal;
    // Of the message being sent: its files as read, and the server's id once accepted.
    std::vector<ComposedFile> m_composed;
    QByteArray m_queueId;
    QByteArray m_messageId; // for the next message; empty: a new one
    UnansweredBatch m_unanswered;
    // The files about to be placed in the import directory.
    PlacementIntents m_intents;
    bool m_intentFailureLogged = false;
};

template <typename Session>
bool TSecureMail::disconnect(Session& session, MailConnection& connection)
{
    bool quit = false;
    if (connection.isConnected()) {
        try {
            session.quit();
            quit = true;
        } catch (const MailError&) {
            // The connection goes down all the same. After an accepted message or stored
            // files nothing may be undone because of it: they must not go out, or be
            // fetched, a second time.
        }
    }
    connection.close();
    return quit;
}

} // namespace Mail
