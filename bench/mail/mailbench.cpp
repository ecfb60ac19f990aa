// lumomail-mailbench: drives TSecureMail against the test mail servers for bench/mail/run.
// Each command prints one line of key=value figures for the script to read.

#include "mail/journal.h"
#include "mail/mailreporting.h"
#include "mail/securemail.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Printed on standard error whenever the result is 2. That happens when a command rejects its
// arguments, and also for a missing or unknown command, because main starts its result at 2.
constexpr char usage[] =
    "Usage: lumomail-mailbench COMMAND ...\n"
    "  send SERVERS_ENV RECIPIENT FILE...  one message with the files attached, from the\n"
    "                                      provider's mailbox to RECIPIENT\n"
    "  receive SERVERS_ENV IMPORT_DIR      the provider's mailbox into IMPORT_DIR, deleting\n"
    "                                      on the server\n"
    "  fill MAILDIR TEMPLATE COUNT         COUNT copies of TEMPLATE into MAILDIR/new, the\n"
    "                                      attachment name bench-0000 numbered per copy\n"
    "  journal DIR                         reads the journal of DIR as a run does, first\n"
    "                                      filling it to a rotated file and a full one\n"
    "Prints seconds=, bytes=, files= and maxrss_kib= (getrusage at the end).\n";

// A memo that keeps no text. It only counts insertLine calls, and lineCount reports that count
// back.
class CountingMemo : public Mail::MemoLines {
public:
    int lines = 0;
    int lineCount() const override { return lines; }
    void insertLine(int, const QByteArray&) override { ++lines; }
};

// Drops status text and beeps. It keeps only the last error text (each showError overwrites it),
// so that send and receive can print it when they fail.
class SilentDisplay : public Mail::StatusDisplay {
public:
    QByteArray error;
    void showStatus(const QByteArray&) override {}
    void showError(const QByteArray& text) override { error = text; }
    void beep() override {}
};

// servers.env of tests/servers/start: KEY=value lines.
QHash<QByteArray, QByteArray> readServers(const QString& path)
{
    // Reads the whole file and splits it at newlines. A line counts only when its first '=' is
    // past the first character, so blank lines, lines without '=' and lines starting with '=' are
    // skipped.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QHash<QByteArray, QByteArray> settings;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // The key is kept as written and the value is trimmed, so CRLF line ends leave clean
        // values. A key given twice keeps its last value, since insert replaces.
        if (equals > 0)
            settings.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }
    return settings;
}

// ru_maxrss is the peak resident size of the whole process so far. It is returned unconverted and
// printed as kibibytes, the unit Linux reports it in.
long maxRssKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// maxrss_kib is read when the line is printed, so it covers everything the process did up to then,
// not only the timed call.
void printFigures(double seconds, qint64 bytes, qsizetype files)
{
    std::printf("seconds=%.6f bytes=%lld files=%lld maxrss_kib=%ld\n", seconds,
                static_cast<long long>(bytes), static_cast<long long>(files), maxRssKib());
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The mail object as the main window sets it up for the provider's mailbox, with the
// traffic log off (its default).
struct Session {
    // Declared before mail because members are built in declaration order. The directory, display
    // and memo therefore exist when mail's constructor takes them by reference, and they outlive
    // it on destruction.
    QTemporaryDir programDirectory;
    SilentDisplay display;
    CountingMemo runLog;
    Mail::TSecureMail mail;

    // A key missing from servers.env gives an empty value here, and toInt turns an empty port into
    // 0.
    explicit Session(const QHash<QByteArray, QByteArray>& servers)
        : mail(Mail::TSecureMail::Environment{
              .display = display,
              .programDirectory = programDirectory.path() + QStringLiteral("/"),
              .trafficLogFile = programDirectory.filePath(QStringLiteral("Lumomail.log")),
              .caFile = QString::fromUtf8(servers.value("LUMO_TEST_CA")),
          })
    {
        mail.Host = servers.value("LUMO_TEST_HOST");
        mail.PortSMTP = servers.value("LUMO_TEST_SMTPS_PORT").toInt();
        mail.PortPOP = servers.value("LUMO_TEST_POP3S_PORT").toInt();
        mail.UserName = servers.value("LUMO_TEST_PROVIDER_USER");
        mail.Password = servers.value("LUMO_TEST_PROVIDER_PASSWORD");
        mail.EmailFrom = "Bench <" + mail.UserName + ">";
        mail.MemoLog = &runLog;
    }
};

// Needs SERVERS_ENV, RECIPIENT and at least one FILE, otherwise it returns 2. bytes is the
// attached files' sizes on disk, not the encoded message. Example: send env a@b x.pdf y.pdf gives
// files=2 and the body "Pocet souboru: 2".
int send(const QStringList& arguments)
{
    if (arguments.size() < 3)
        return 2;
    Session session(readServers(arguments[0]));
    Mail::TSecureMail& mail = session.mail;
    mail.setEmailTo("Recipient <" + arguments[1].toUtf8() + ">");
    mail.Subject = "Bench";
    mail.Body = "Pocet souboru: " + QByteArray::number(arguments.size() - 2);
    qint64 bytes = 0;
    for (const QString& path : arguments.mid(2)) {
        mail.AddAttachment(path);
        bytes += QFileInfo(path).size();
    }
    // Only SendMail is timed; reading servers.env and adding attachments stay outside seconds.
    const auto start = Clock::now();
    const bool sendOK = mail.SendMail();
    const double seconds = secondsSince(start);
    if (!sendOK) {
        std::fprintf(stderr, "lumomail-mailbench: sending failed: %s\n",
                     session.display.error.constData());
        return 1;
    }
    printFigures(seconds, bytes, arguments.size() - 2);
    return 0;
}

int receive(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return 2;
    Session session(readServers(arguments[0]));
    Mail::TSecureMail& mail = session.mail;
    // Made absolute and given a trailing slash before it becomes PopDir.
    const QString import = QDir(arguments[1]).absolutePath() + QStringLiteral("/");
    mail.PopDir = import.toUtf8();
    CountingMemo messages;
    const auto start = Clock::now();
    const std::int32_t receivedCount = mail.ReceiveMail(messages, true);
    const double seconds = secondsSince(start);
    // A run fails on a failure the mail object records or on a negative count; either returns 1.
    if (mail.lastFailure() || receivedCount < 0) {
        std::fprintf(stderr, "lumomail-mailbench: receiving failed: %s\n",
                     session.display.error.constData());
        return 1;
    }
    // Sums every regular file in the import directory after the run, so files already there before
    // it are counted too.
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(import).entryInfoList(QDir::Files))
        bytes += file.size();
    printFigures(seconds, bytes, receivedCount);
    return 0;
}

// Writing the copies directly is far quicker than sending them through Postfix; they are
// made the way the servers' README says a waiting message is made.
int fill(const QStringList& arguments)
{
    bool ok = false;
    // count is parsed only when exactly three arguments are given. A non-number, a wrong argument
    // count or a negative count all return 2; zero copies is accepted and prints zero figures.
    const int count = arguments.size() == 3 ? arguments[2].toInt(&ok) : 0;
    if (!ok || count < 0)
        return 2;
    const QString maildir = arguments[0];
    QFile file(arguments[1]);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + arguments[1].toStdString());
    const QByteArray message = file.readAll();
    // The Maildir's own uid and gid are read once and given to each copy, so the copies belong to
    // the Maildir's owner rather than to the user running this.
    struct stat owner {};
    if (::stat(QFile::encodeName(maildir).constData(), &owner) != 0)
        throw std::runtime_error("no Maildir at " + maildir.toStdString());

    const auto start = Clock::now();
    const QByteArray pid = QByteArray::number(::getpid());
    for (int i = 0; i < count; ++i) {
        // Example: i = 7 gives 0007, so every bench-0000 in the copy becomes bench-0007 and the
        // file is named bench.PID.0007. From 10000 on the number has five digits.
        const QByteArray number = QByteArray::number(i).rightJustified(4, '0');
        QByteArray copy = message;
        copy.replace("bench-0000", "bench-" + number);
        const QByteArray name = "bench." + pid + '.' + number;
        const QByteArray temporary = QFile::encodeName(maildir) + "/tmp/" + name;
        // Written under tmp and then renamed into new, so new only ever holds complete files.
        // O_EXCL turns a leftover file of the same name into an error instead of overwriting it.
        // Any failing step throws.
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::write(fd, copy.constData(), size_t(copy.size())) != copy.size() ||
            ::fchown(fd, owner.st_uid, owner.st_gid) != 0 || ::close(fd) != 0 ||
            ::rename(temporary.constData(),
                     (QFile::encodeName(maildir) + "/new/" + name).constData()) != 0)
            throw std::runtime_error("cannot write " + temporary.toStdString());
    }
    // bytes is the template's size times count.
    printFigures(secondsSince(start), qint64(message.size()) * count, count);
    return 0;
}

// A practice's journal at its largest: one rotated file and a current one just short of
// rotation, of lines like those of sent files; then the best of five reads of it.
int journal(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return 2;
    const QString directory = QDir(arguments[0]).absolutePath() + QLatin1Char('/');
    Mail::Journal journal(directory);
    // Fills only when the directory reads as empty, so a later run reuses the journal an earlier
    // one wrote.
    if (journal.readRecent().entries.empty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QByteArray digest(64, 'a');
        qint64 written = 0;
        // Stops once the summed line lengths reach two rotation sizes less 64 KiB. Each batch adds
        // 64 lines, so the total can pass that mark by up to one batch.
        for (int batch = 0; written < 2 * Mail::JournalRotationBytes - 64 * 1024; ++batch) {
            std::vector<Mail::JournalEntry> entries;
            for (int part = 1; part <= 64; ++part) {
                const QString path = QStringLiteral("/srv/lumomail/export/oddeleni/LAB%1-%2.xml")
                                         .arg(batch, 6, 10, QLatin1Char('0'))
                                         .arg(part);
                entries.push_back(
                    {now, Mail::JournalEntry::Direction::Out, 4321, digest,
                     "4F2A1B3C" + QByteArray::number(batch), part, 64, "lekar@mail.lumo.example",
                     path,
                     Mail::FileIdentity{2049, quint64(1000000 + batch * 64 + part), 4321,
                                        1797517648584593238, 1797517648584593238}});
                written += Mail::journalLine(entries.back()).size();
            }
            journal.write(entries);
        }
        journal.sync();
    }
    double best = 0;
    std::size_t entries = 0;
    qint64 bytes = 0;
    // Measured once, before the timed reads, over the files named journal*.txt.
    for (const QFileInfo& file :
         QDir(directory).entryInfoList({QStringLiteral("journal*.txt")}, QDir::Files))
        bytes += file.size();
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        entries = journal.readRecent().entries.size();
        const double seconds = secondsSince(start);
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    // files= here is the entry count of the last read, not a count of files.
    printFigures(best, bytes, int(entries));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The program name is dropped and the first argument is taken as the command; the rest go to
    // that command.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    int result = 2;
    // An exception from any command prints its message and exits 1 without the usage text.
    try {
        if (command == QLatin1String("send"))
            result = send(arguments);
        else if (command == QLatin1String("receive"))
            result = receive(arguments);
        else if (command == QLatin1String("fill"))
            result = fill(arguments);
        else if (command == QLatin1String("journal"))
            result = journal(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumomail-mailbench: %s\n", error.what());
        return 1;
    }
    if (result == 2)
        std::fputs(usage, stderr);
    return result;
}
